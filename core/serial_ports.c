/* The panel's port list from the driver's, whether a device is there, and the
 * alias a found port gets its number by. */
#define _GNU_SOURCE
#include "serial_ports.h"

#include "Pelkor.h"
#include "paths.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Room for every serial port, alias and GPIB entry a machine has. */
#define PELKOR_MAX_LISTED_RESOURCES 512

static const char *deviceRoot(void) {
    const char *root = getenv("PELKOR_DEVICE_ROOT");
    return root ? root : "";
}

/* "ttyUSB12" -> kind 1, index 12; -1 for a name that is no serial port. */
static int serialName(const char *name, int *index) {
    static const char *const kPrefixes[] = {"ttyS", "ttyUSB", "ttyACM"};
    for (int kind = 0; kind < 3; ++kind) {
        const size_t n = strlen(kPrefixes[kind]);
        if (strncmp(name, kPrefixes[kind], n) != 0 || !name[n])
            continue;
        for (const char *p = name + n; *p; ++p)
            if (!isdigit((unsigned char)*p))
                return -1;
        *index = (int)strtol(name + n, NULL, 10);
        return kind;
    }
    return -1;
}

/* The kernel registers built-in ports whether or not a UART is fitted; sysfs
 * tells them apart (type 0: nothing there). Unknown counts as fitted. */
static int uartFitted(const char *name) {
    char path[512];
    FILE *f;
    int type = -1;
    snprintf(path, sizeof path, "%s/sys/class/tty/%s/type", deviceRoot(), name);
    if (!(f = fopen(path, "r")))
        return 1;
    char line[32];
    if (fgets(line, sizeof line, f)) {
        char *end = NULL;
        const long value = strtol(line, &end, 10);
        if (end != line)
            type = (int)value;
    }
    fclose(f);
    return type != 0;
}

int pelkorSerialDevicePresent(const char *device, char *why, size_t whySize) {
    char full[512];
    struct stat st;
    int index;
    if (strncmp(device, "tcp:", 4) == 0 || strncmp(device, "TCP:", 4) == 0)
        return 1;
    snprintf(full, sizeof full, "%s%s", deviceRoot(), device);
    if (stat(full, &st) != 0) {
        snprintf(why, whySize, "%s", errno == ENOENT ? "it does not exist" : strerror(errno));
        return 0;
    }
    const char *name = strrchr(device, '/') ? strrchr(device, '/') + 1 : device;
    if (serialName(name, &index) == 0 && !uartFitted(name)) {
        snprintf(why, whySize, "no serial port is fitted behind it");
        return 0;
    }
    return 1;
}

/* "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0" -> "FTDI FT232R USB UART A50285BI". */
static void describeById(const char *entry, char *out, size_t size) {
    const char *start = strncmp(entry, "usb-", 4) == 0 ? entry + 4 : entry;
    const char *end = strstr(start, "-if");
    size_t n = end ? (size_t)(end - start) : strlen(start);
    if (n >= size)
        n = size - 1;
    memcpy(out, start, n);
    out[n] = '\0';
    for (char *p = out; *p; ++p)
        if (*p == '_')
            *p = ' ';
}

/* The description of an adapter: its stable name says what it is; without
 * one, what its USB device says of itself. */
static void describe(const PelkorResourceInfo *r, char *out, size_t size) {
    const char *slash = strrchr(r->byId, '/');
    if (r->byId[0])
        describeById(slash ? slash + 1 : r->byId, out, size);
    else
        snprintf(out, size, "%s%s%s", r->vendor, r->vendor[0] && r->model[0] ? " " : "", r->model);
}

/* "ASRL12::INSTR" -> 12; 0 for a resource that names its device instead. */
static unsigned portNumber(const char *resource) {
    unsigned n = 0;
    const char *p = resource + 4;
    if (strncmp(resource, "ASRL", 4) != 0 || !isdigit((unsigned char)*p))
        return 0;
    for (; isdigit((unsigned char)*p) && n <= PELKOR_HIGHEST_PORT; ++p)
        n = n * 10 + (unsigned)(*p - '0');
    return strcmp(p, "::INSTR") == 0 && n <= PELKOR_HIGHEST_PORT ? n : 0;
}

/* The driver's list, the one that "pelkor list" shows, cut to what the panel
 * offers: serial ports and aliases that lead to a device, numbered up to the
 * panel's highest port number. */
int pelkorListSerialPorts(PelkorSerialPort *ports, int max) {
    ViInt32 found = 0;
    int count = 0;
    PelkorResourceInfo *list = calloc(PELKOR_MAX_LISTED_RESOURCES, sizeof *list);
    if (!list)
        return 0;
    /* An alias file that cannot be read still lists the ports, by their own
     * numbers; the port number's own text says what is wrong with the file. */
    Pelkor_ListResources(VI_FALSE, 0, PELKOR_MAX_LISTED_RESOURCES, list, &found);
    for (ViInt32 i = 0; i < found && i < PELKOR_MAX_LISTED_RESOURCES && count < max; ++i) {
        const PelkorResourceInfo *r = &list[i];
        const int alias = strcmp(r->kind, "alias") == 0;
        const unsigned number = portNumber(r->resource);
        if ((!alias && strcmp(r->kind, "serial") != 0) || !r->device[0] || (alias && number == 0))
            continue;
        PelkorSerialPort *p = &ports[count++];
        memset(p, 0, sizeof *p);
        p->number = (unsigned short)number;
        snprintf(p->device, sizeof p->device, "%s", r->device);
        snprintf(p->stablePath, sizeof p->stablePath, "%s", r->byId[0] ? r->byId : r->device);
        describe(r, p->description, sizeof p->description);
    }
    free(list);
    return count;
}

int pelkorAddSerialPortAlias(unsigned short n, const char *value, char *file, size_t fileSize) {
    char line[700];
    int fd, error = 0;
    pelkorConfigFilePath("ports", file, fileSize);
    /* Appended whole in one write: lines written by hand stay as they are. */
    const int length = snprintf(line, sizeof line, "%hu = %s   # added by the connection panel\n", n, value);
    if (length < 0 || (size_t)length >= sizeof line) {
        errno = ENAMETOOLONG;
        return -1;
    }
    fd = open(file, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    /* A file that does not end in a line break would glue the alias to its
     * last line. */
    struct stat st;
    char last = '\n';
    if (fstat(fd, &st) == 0 && st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n' &&
        write(fd, "\n", 1) != 1)
        error = errno;
    if (!error && write(fd, line, (size_t)length) != length)
        error = errno ? errno : EIO;
    if (fsync(fd) != 0 && !error)
        error = errno;
    close(fd);
    errno = error;
    return error ? -1 : 0;
}
