// Interim: the bus calls follow in the next commits.
#include "emulator.h"
#define EXPORT extern "C" __attribute__((visibility("default")))
EXPORT int ibdev(int, int, int, int, int, int) {
    return -1;
}
EXPORT int ibonl(int, int) {
    return 0x8000;
}
EXPORT int ibwrt(int, const void *, long) {
    return 0x8000;
}
EXPORT int ibrd(int, void *, long) {
    return 0x8000;
}
EXPORT int ibtmo(int, int) {
    return 0x8000;
}
EXPORT int ibeos(int, int) {
    return 0x8000;
}
EXPORT int ibeot(int, int) {
    return 0x8000;
}
EXPORT int ibclr(int) {
    return 0x8000;
}
EXPORT int ThreadIbsta(void) {
    return 0x8000;
}
EXPORT int ThreadIberr(void) {
    return 0;
}
EXPORT long ThreadIbcntl(void) {
    return 0;
}
