/* The serial ports this machine has, and giving a found port a number. */
#define _GNU_SOURCE
#include "serial_ports.h"

#include "lower_layers.h"
#include "pelkor_app.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Lists the machine's serial ports by taking the aliased numbers first and then scanning /dev,
   leaving out a device that an alias already reaches. The rules that build the list, one for names
   and one for fitted hardware, also decide whether a given device is present, and the search for a
   free number relies on that answer. The last function appends an alias line for a number and
   device to the ports file. Device and sysfs paths are opened below a root taken from the
   environment, while the names built here leave that root out. */
#define PELKOR_HIGHEST_PORT 255

static const char *deviceRoot(void) {
    const char *root = getenv("PELKOR_DEVICE_ROOT");
    return root ? root : "";
}

/* "ttyUSB12" -> kind 1, index 12; -1 for a name that is no serial port. */
static int serialName(const char *name, int *index) {
    static const char *const kPrefixes[] = {"ttyS", "ttyUSB", "ttyACM"};
    for (int kind = 0; kind < 3; ++kind) {
        const size_t n = strlen(kPrefixes[kind]);
        /* A bare prefix such as "ttyS" has no digits to read, so it falls through to -1. */
        if (strncmp(name, kPrefixes[kind], n) != 0 || !name[n])
            continue;
        /* One non-digit rejects the name, so "ttyS1a" gives -1. The index is written only on
           success, and callers must not read it after -1. */
        for (const char *p = name + n; *p; ++p)
            if (!isdigit((unsigned char)*p))
                return -1;
        *index = atoi(name + n);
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
    if (fscanf(f, "%d", &type) != 1)
        type = -1;
    fclose(f);
    return type != 0;
}

/* Returns 1 when the device is there. The reason is written only when the result is 0. A TCP
   address counts as present without being contacted. */
int pelkorSerialDevicePresent(const char *device, char *why, size_t whySize) {
    char full[512];
    struct stat st;
    int index;
    if (strncmp(device, "tcp:", 4) == 0 || strncmp(device, "TCP:", 4) == 0)
        return 1;
    snprintf(full, sizeof full, "%s%s", deviceRoot(), device);
    /* stat follows links, so a link whose target is gone also reports that it does not exist. */
    if (stat(full, &st) != 0) {
        snprintf(why, whySize, "%s", errno == ENOENT ? "it does not exist" : strerror(errno));
        return 0;
    }
    /* Only a last path part of the form "ttyS4" gets the UART check; a link with another kind of
       name is judged by stat alone. */
    const char *name = strrchr(device, '/') ? strrchr(device, '/') + 1 : device;
    if (serialName(name, &index) == 0 && !uartFitted(name)) {
        snprintf(why, whySize, "no serial port is fitted behind it");
        return 0;
    }
    return 1;
}

/* The device a path finally names, under the device root. */
static int sameDevice(const char *a, const char *b) {
    char fa[512], fb[512];
    char *ra, *rb;
    int same;
    snprintf(fa, sizeof fa, "%s%s", deviceRoot(), a);
    snprintf(fb, sizeof fb, "%s%s", deviceRoot(), b);
    ra = realpath(fa, NULL);
    rb = realpath(fb, NULL);
    /* A path that cannot be resolved equals nothing, not even another unresolvable one. */
    same = ra && rb && strcmp(ra, rb) == 0;
    free(ra);
    free(rb);
    return same;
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

/* Description and stable path of a device from /dev/serial/by-id. */
static void lookUpById(PelkorSerialPort *port) {
    char folder[512], entryPath[512];
    DIR *dir;
    const struct dirent *e;
    snprintf(folder, sizeof folder, "%s/dev/serial/by-id", deviceRoot());
    if (!(dir = opendir(folder)))
        return;
    while ((e = readdir(dir)) != NULL) {
        if (e->d_name[0] == '.')
            continue;
        /* Built without the device root, because sameDevice adds it and the stable path is stored
           without it. */
        snprintf(entryPath, sizeof entryPath, "/dev/serial/by-id/%s", e->d_name);
        if (sameDevice(entryPath, port->device)) {
            describeById(e->d_name, port->description, sizeof port->description);
            snprintf(port->stablePath, sizeof port->stablePath, "%s", entryPath);
            break;
        }
    }
    closedir(dir);
}

static int byNumberThenDevice(const void *a, const void *b) {
    const PelkorSerialPort *x = a, *y = b;
    /* Ports without a number sort last: 0x10000 is above the highest unsigned short. */
    const unsigned nx = x->number ? x->number : 0x10000u, ny = y->number ? y->number : 0x10000u;
    if (nx != ny)
        return nx < ny ? -1 : 1;
    /* Both start at 0 because serialName leaves the index alone on failure; two unrecognised names
       then tie and are ordered by strcmp. */
    int ix = 0, iy = 0;
    const char *sx = strrchr(x->device, '/'), *sy = strrchr(y->device, '/');
    const int kx = sx ? serialName(sx + 1, &ix) : -1, ky = sy ? serialName(sy + 1, &iy) : -1;
    /* Comparing the index as a number puts ttyUSB2 before ttyUSB10. */
    return kx != ky ? (kx < ky ? -1 : 1) : ix != iy ? (ix < iy ? -1 : 1) : strcmp(x->device, y->device);
}

static void addPort(PelkorSerialPort *ports, int max, int *count, unsigned short number, const char *device) {
    /* Ports beyond the array's capacity are dropped silently, so the count never exceeds max. */
    if (*count >= max)
        return;
    PelkorSerialPort *p = &ports[(*count)++];
    memset(p, 0, sizeof *p);
    p->number = number;
    snprintf(p->device, sizeof p->device, "%s", device);
    /* The device itself is the stable path until lookUpById finds a by-id link; that call must
       come last because it reads the device field. */
    snprintf(p->stablePath, sizeof p->stablePath, "%s", device);
    lookUpById(p);
}

int pelkorListSerialPorts(PelkorSerialPort *ports, int max) {
    char folder[512], device[300];
    ViChar target[256];
    ViBoolean aliased;
    DIR *dir;
    const struct dirent *e;
    int count = 0, aliases;
    /* Each look-up reads the alias file: once per number is enough. */
    char taken[PELKOR_HIGHEST_PORT + 1] = {0};

    for (unsigned n = 1; n <= PELKOR_HIGHEST_PORT; ++n)
        if (pelkorSerialPortDestination((unsigned short)n, target, &aliased) >= 0 && aliased) {
            taken[n] = 1;
            addPort(ports, max, &count, (unsigned short)n, target);
        }
    /* Only the alias entries, which come first in the array, are compared with the devices found
       in /dev. */
    aliases = count;

    snprintf(folder, sizeof folder, "%s/dev", deviceRoot());
    if ((dir = opendir(folder)) != NULL) {
        while ((e = readdir(dir)) != NULL) {
            int index, covered = 0;
            const int kind = serialName(e->d_name, &index);
            if (kind < 0 || (kind == 0 && !uartFitted(e->d_name)))
                continue;
            snprintf(device, sizeof device, "/dev/%s", e->d_name);
            for (int i = 0; i < aliases && !covered; ++i)
                covered = sameDevice(ports[i].device, device);
            if (covered)
                continue;
            /* A built-in port has its number unless an alias took it. */
            unsigned short number = 0;
            /* ttyS0 becomes port 1 and ttyS254 port 255. The range test must come first, as
               ttyS255 would index one past the end of taken. USB and ACM ports keep 0 unless
               aliased. */
            if (kind == 0 && index < PELKOR_HIGHEST_PORT && !taken[index + 1])
                number = (unsigned short)(index + 1);
            addPort(ports, max, &count, number, device);
        }
        closedir(dir);
    }
    qsort(ports, (size_t)count, sizeof *ports, byNumberThenDevice);
    return count;
}

unsigned short pelkorFreeSerialPortNumber(char *why, size_t whySize) {
    ViChar target[256], absent[64];
    ViBoolean aliased;
    /* Set before the search so that it stands if nothing is free. It means something only when 0
       is returned. */
    snprintf(why, whySize, "every number from 1 to %d is taken", PELKOR_HIGHEST_PORT);
    for (unsigned n = 1; n <= PELKOR_HIGHEST_PORT; ++n) {
        if (pelkorSerialPortDestination((unsigned short)n, target, &aliased) < 0) {
            /* A broken alias still holds its number; its reason may hold them all. */
            ViChar desc[256];
            pelkorDescribeSerialPort((unsigned short)n, desc);
            snprintf(why, whySize, "%s", desc);
            continue;
        }
        /* Without an alias, a number is free only if the device it leads to by default is absent. */
        if (!aliased && !pelkorSerialDevicePresent(target, absent, sizeof absent))
            return (unsigned short)n;
    }
    return 0;
}

int pelkorAddSerialPortAlias(unsigned short n, const char *value, char *file, size_t fileSize) {
    char line[700];
    int fd, error = 0;
    pelkorConfigFilePath("ports", file, fileSize);
    /* Appended whole in one write: lines written by hand stay as they are. */
    const int length = snprintf(line, sizeof line, "%hu = %s   # added by the connection panel\n", n, value);
    /* snprintf returns the length it needed, so 700 or more means the line was cut and must not be
       written. */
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
    /* Starting as a line break means an empty or unreadable file gets no extra one. */
    char last = '\n';
    if (fstat(fd, &st) == 0 && st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n' &&
        write(fd, "\n", 1) != 1)
        error = errno;
    /* A short write may leave errno at 0, in which case EIO is reported. */
    if (!error && write(fd, line, (size_t)length) != length)
        error = errno ? errno : EIO;
    if (fsync(fd) != 0 && !error)
        error = errno;
    close(fd);
    /* Set after close, which may itself change errno. */
    errno = error;
    return error ? -1 : 0;
}
