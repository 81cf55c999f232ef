/* Another VISA library, as a test loads it into the same process before the
 * package: it exports the bare vi* names the driver's I/O layer also
 * exports, and every one of them fails. The package must not call these. */
#include <stdint.h>

#define FOREIGN_ERROR ((int32_t)0xBFFF0000u)
#define FOREIGN __attribute__((visibility("default")))

/* The signatures are VISA's own, output pointers included. */
/* NOLINTBEGIN(readability-non-const-parameter) */

FOREIGN int32_t viOpenDefaultRM(uint32_t *rm) {
    (void)rm;
    return FOREIGN_ERROR;
}
FOREIGN int32_t viOpen(uint32_t rm, const char *name, uint32_t mode, uint32_t timeout, uint32_t *vi) {
    (void)rm, (void)name, (void)mode, (void)timeout, (void)vi;
    return FOREIGN_ERROR;
}
FOREIGN int32_t viClose(uint32_t vi) {
    (void)vi;
    return FOREIGN_ERROR;
}
FOREIGN int32_t viRead(uint32_t vi, unsigned char *buffer, uint32_t count, uint32_t *got) {
    (void)vi, (void)buffer, (void)count, (void)got;
    return FOREIGN_ERROR;
}
FOREIGN int32_t viWrite(uint32_t vi, const unsigned char *buffer, uint32_t count, uint32_t *put) {
    (void)vi, (void)buffer, (void)count, (void)put;
    return FOREIGN_ERROR;
}
FOREIGN int32_t viPrintf(uint32_t vi, const char *format, ...) {
    (void)vi, (void)format;
    return FOREIGN_ERROR;
}
FOREIGN int32_t viScanf(uint32_t vi, const char *format, ...) {
    (void)vi, (void)format;
    return FOREIGN_ERROR;
}
FOREIGN int32_t viGetAttribute(uint32_t vi, uint32_t attribute, void *value) {
    (void)vi, (void)attribute, (void)value;
    return FOREIGN_ERROR;
}
FOREIGN int32_t viSetAttribute(uint32_t vi, uint32_t attribute, uint64_t value) {
    (void)vi, (void)attribute, (void)value;
    return FOREIGN_ERROR;
}
FOREIGN int32_t viSetBuf(uint32_t vi, uint16_t mask, uint32_t size) {
    (void)vi, (void)mask, (void)size;
    return FOREIGN_ERROR;
}
FOREIGN int32_t viStatusDesc(uint32_t vi, int32_t status, char *description) {
    (void)vi, (void)status;
    description[0] = '\0';
    return FOREIGN_ERROR;
}
/* NOLINTEND(readability-non-const-parameter) */
