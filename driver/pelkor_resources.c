/* Finding supplies: what the machine offers to open, and, when asked, what
 * answers on each. */
#include "pelkor_internal.h"
#include "visa_ports.h"

#include <stdlib.h>
#include <string.h>

/* Copies a text into a fixed field, cut to fit: the listing's fields are
 * bounded, what the system or a supply says is not. */
static void copyCut(char *to, size_t size, const char *from) {
    size_t length = 0;

    while (length + 1 < size && from[length] != '\0') {
        length++;
    }

    memcpy(to, from, length);
    to[length] = '\0';
}
#define PELKOR_COPY(to, from) copyCut((to), sizeof(to), (from))

static void setAnswer(PelkorResourceInfo *r, const char *answer, ViStatus status) {
    PELKOR_COPY(r->answer, answer);
    r->status = status;
}

/* Opens the resource, asks "ID?" and closes it again. A port in use stays
 * with its holder: the I/O layer's open refuses it as busy. */
static void identify(ViSession rm, PelkorResourceInfo *r, ViUInt32 timeoutMs) {
    ViSession io = VI_NULL;
    ViUInt16 interfaceType = 0;
    ViStatus status;
    ViChar model[PELKOR_ID_BUFFER_SIZE] = "";

    if (strcmp(r->kind, "gpib-board") == 0 || r->resource[0] == '\0') {
        return; /* a board is no instrument; a broken alias leads nowhere */
    }
    if (r->lockedBy > 0) {
        setAnswer(r, "busy", VI_ERROR_RSRC_BUSY);
        return;
    }
    status = viOpen(rm, r->resource, VI_NULL, 0, &io);
    if (status < VI_SUCCESS) {
        setAnswer(r, status == VI_ERROR_RSRC_BUSY ? "busy" : "failed", status);
        return;
    }
    viSetAttribute(io, VI_ATTR_TMO_VALUE, timeoutMs);
    viSetAttribute(io, VI_ATTR_WR_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS);
    viGetAttribute(io, VI_ATTR_INTF_TYPE, &interfaceType);
    if (interfaceType == VI_INTF_ASRL || interfaceType == VI_INTF_TCPIP) {
        Pelkor_SetUpSerialLink(io);
    }
    status = Pelkor_AskIdentity(io, (ViInt32)sizeof r->identity, r->identity);
    viClose(io);
    if (status < VI_SUCCESS) {
        setAnswer(r, status == VI_ERROR_TMO ? "silent" : "failed", status);
        return;
    }
    Pelkor_TrimWhiteSpace(r->identity);
    if (Pelkor_ModelWordOfIDResponse(r->identity, (ViInt32)sizeof model, model) && Pelkor_FindModel(model) >= 0) {
        PELKOR_COPY(r->supplyModel, model);
        setAnswer(r, "supply", VI_SUCCESS);
    } else {
        setAnswer(r, "other", VI_SUCCESS);
    }
}

ViStatus Pelkor_ListResources(ViBoolean identifyEach, ViInt32 timeoutMs, ViInt32 max, PelkorResourceInfo list[],
                              ViInt32 *count) {
    ViChar reason[VI_FIND_BUFLEN] = "";
    ViInt32 found = 0;
    ViStatus status;
    PelkorFoundResource *raw;
    ViSession rm = VI_NULL;

    if (count == VI_NULL || max < 0 || (list == VI_NULL && max > 0) || timeoutMs < 0) {
        Ivi_SetErrorInfo(VI_NULL, VI_TRUE, IVI_ERROR_INVALID_PARAMETER, VI_SUCCESS,
                         "Pelkor_ListResources: needs count, and list with room for max entries");
        return IVI_ERROR_INVALID_PARAMETER;
    }
    *count = 0;
    raw = max > 0 ? calloc((size_t)max, sizeof *raw) : NULL;
    if (max > 0 && raw == NULL) {
        Ivi_SetErrorInfo(VI_NULL, VI_TRUE, VI_ERROR_ALLOC, VI_SUCCESS, "");
        return VI_ERROR_ALLOC;
    }
    /* A failure (an alias file that cannot be read) still lists the ports,
     * without the aliases. */
    status = pelkorFindResources(raw, max, &found, reason);
    if (identifyEach && viOpenDefaultRM(&rm) < VI_SUCCESS) {
        rm = VI_NULL;
    }
    for (ViInt32 i = 0; i < found && i < max; i++) {
        PelkorResourceInfo *r = &list[i];
        const PelkorFoundResource *f = &raw[i];
        memset(r, 0, sizeof *r);
        PELKOR_COPY(r->resource, f->resource);
        PELKOR_COPY(r->kind, f->kind);
        PELKOR_COPY(r->device, f->device);
        PELKOR_COPY(r->byId, f->byId);
        PELKOR_COPY(r->vendor, f->vendor);
        PELKOR_COPY(r->model, f->model);
        PELKOR_COPY(r->serial, f->serial);
        PELKOR_COPY(r->usbId, f->usbId);
        PELKOR_COPY(r->note, f->note);
        r->lockedBy = f->lockedBy;
        setAnswer(r, "not asked", VI_SUCCESS);
        if (rm != VI_NULL) {
            identify(rm, r, (ViUInt32)timeoutMs);
        }
    }
    if (rm != VI_NULL) {
        viClose(rm);
    }
    free(raw);
    *count = found;
    if (status < VI_SUCCESS) {
        Ivi_SetErrorInfo(VI_NULL, VI_TRUE, status, VI_SUCCESS, reason);
        return status;
    }
    return VI_SUCCESS;
}
