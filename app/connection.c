/* The connection panel: interface choice, its three layouts, the stored
 * settings, and the Connect button that opens the one driver session. */
#include "pelkor_app.h"

#include <errno.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lower_layers.h"
#include "serial_ports.h"
#include "worker.h"

#define PELKOR_IF_GPIB 1
#define PELKOR_IF_RS232 4

/* Values of the found-ports list besides the port numbers (1 to 255). */
#define PELKOR_PORT_OTHER 0u
#define PELKOR_PORT_UNNUMBERED 1000u

/* How a simulated session is marked on the main panel: amber text, and the
 * window title says so too. */
#define PELKOR_SIMULATION_MARK "SIMULATION\nno instrument attached"
#define PELKOR_SIMULATION_TITLE " - SIMULATION"
#define PELKOR_SIMULATION_COLOR 0xFFB020

static const char kOptionsLive[] = "Simulate=0,RangeCheck=0,QueryInstrStatus=1,Cache=1";
static const char kOptionsSimulated[] = "Simulate=1,RangeCheck=0,QueryInstrStatus=1,Cache=1";

/* Sets ATTR_VISIBLE of the interface items in the order given. */
static void pelkorSetVisibility(const int (*items)[2], int count) {
    for (int i = 0; i < count; ++i)
        SetCtrlAttribute(gConfigPanelHandle, items[i][0], ATTR_VISIBLE, items[i][1]);
}

void fnConfigurePanelGPIB(void) {
    static const int items[][2] = {
        {CONFIGPANEL_RS232_INFO_1, 0},  {CONFIGPANEL_COM_PORT, 0},        {CONFIGPANEL_RS232_INFO_3, 0},
        {CONFIGPANEL_RS232_INFO_2, 0},  {CONFIGPANEL_GPIB_INFO, 1},       {CONFIGPANEL_REMOTE_INFO_2, 1},
        {CONFIGPANEL_REMOTE_INFO_1, 1}, {CONFIGPANEL_REMOTE_MODE, 1},     {CONFIGPANEL_GPIB_BOARD, 1},
        {CONFIGPANEL_GPIB_ADDRESS, 1},  {CONFIGPANEL_SIMULATION_INFO, 0}, {CONFIGPANEL_PORT_LIST, 0},
    };
    pelkorSetVisibility(items, (int)(sizeof items / sizeof items[0]));
}

void fnConfigurePanelRS232(void) {
    static const int items[][2] = {
        {CONFIGPANEL_GPIB_INFO, 0},    {CONFIGPANEL_REMOTE_INFO_2, 1},   {CONFIGPANEL_REMOTE_INFO_1, 1},
        {CONFIGPANEL_RS232_INFO_1, 1}, {CONFIGPANEL_COM_PORT, 1},        {CONFIGPANEL_RS232_INFO_3, 1},
        {CONFIGPANEL_RS232_INFO_2, 1}, {CONFIGPANEL_REMOTE_MODE, 1},     {CONFIGPANEL_GPIB_BOARD, 0},
        {CONFIGPANEL_GPIB_ADDRESS, 0}, {CONFIGPANEL_SIMULATION_INFO, 0}, {CONFIGPANEL_PORT_LIST, 1},
    };
    pelkorFillPortList();
    pelkorShowSerialPortTarget();
    pelkorSetVisibility(items, (int)(sizeof items / sizeof items[0]));
}

void fnConfigurePanelSimulation(void) {
    static const int items[][2] = {
        {CONFIGPANEL_RS232_INFO_1, 0},  {CONFIGPANEL_COM_PORT, 0},        {CONFIGPANEL_RS232_INFO_3, 0},
        {CONFIGPANEL_RS232_INFO_2, 0},  {CONFIGPANEL_GPIB_INFO, 0},       {CONFIGPANEL_REMOTE_INFO_2, 0},
        {CONFIGPANEL_REMOTE_INFO_1, 0}, {CONFIGPANEL_REMOTE_MODE, 0},     {CONFIGPANEL_GPIB_BOARD, 0},
        {CONFIGPANEL_GPIB_ADDRESS, 0},  {CONFIGPANEL_SIMULATION_INFO, 1}, {CONFIGPANEL_PORT_LIST, 0},
    };
    pelkorSetVisibility(items, (int)(sizeof items / sizeof items[0]));
}

void pelkorShowSerialPortTarget(void) {
    unsigned short port = 0;
    ViChar desc[256] = "", target[256] = "";
    char text[400], why[128];
    GetCtrlVal(gConfigPanelHandle, CONFIGPANEL_COM_PORT, &port);
    if (pelkorDescribeSerialPort(port, desc) < 0)
        snprintf(text, sizeof text, "no device: %s", desc);
    else if (pelkorSerialPortDestination(port, target, VI_NULL) >= 0 &&
             !pelkorSerialDevicePresent(target, why, sizeof why))
        snprintf(text, sizeof text, "no device: %s: %s", desc, why);
    else
        snprintf(text, sizeof text, "%s", desc);
    SetCtrlVal(gConfigPanelHandle, CONFIGPANEL_RS232_INFO_3, text);
    /* The list shows the number's entry, or "(other)" for a number not in it. */
    if (SetCtrlVal(gConfigPanelHandle, CONFIGPANEL_PORT_LIST, (unsigned int)port) < 0)
        SetCtrlVal(gConfigPanelHandle, CONFIGPANEL_PORT_LIST, (unsigned int)PELKOR_PORT_OTHER);
}

/* The ports found when the list was last filled; a port without a number
 * has the ring value PELKOR_PORT_UNNUMBERED + its index here. */
static PelkorSerialPort gFoundPorts[PELKOR_MAX_LISTED_PORTS];
static int gFoundPortCount = 0;

void pelkorFillPortList(void) {
    char label[400];
    gFoundPortCount = pelkorListSerialPorts(gFoundPorts, PELKOR_MAX_LISTED_PORTS);
    ClearListCtrl(gConfigPanelHandle, CONFIGPANEL_PORT_LIST);
    InsertListItem(gConfigPanelHandle, CONFIGPANEL_PORT_LIST, -1, "(other)", PELKOR_PORT_OTHER);
    for (int i = 0; i < gFoundPortCount; ++i) {
        const PelkorSerialPort *p = &gFoundPorts[i];
        const char *dash = p->description[0] ? " - " : "";
        char why[128];
        /* An alias is listed even when its device is not there, marked so. */
        const char *missing = pelkorSerialDevicePresent(p->device, why, sizeof why) ? "" : " (missing)";
        if (p->number)
            snprintf(label, sizeof label, "%hu  %s%s%s%s", p->number, p->device, dash, p->description, missing);
        else
            snprintf(label, sizeof label, "new: %s%s%s", p->device, dash, p->description);
        InsertListItem(gConfigPanelHandle, CONFIGPANEL_PORT_LIST, -1, label,
                       p->number ? p->number : PELKOR_PORT_UNNUMBERED + i);
    }
}

/* The lowest port number that neither an alias nor a built-in port uses; 0
 * when there is none, with the reason in why. */
static unsigned short pelkorFreeSerialPortNumber(char *why, size_t whySize) {
    ViChar target[256], absent[64];
    ViBoolean aliased;
    snprintf(why, whySize, "every number from 1 to %d is taken", PELKOR_HIGHEST_PORT);
    for (unsigned n = 1; n <= PELKOR_HIGHEST_PORT; ++n) {
        if (pelkorSerialPortDestination((unsigned short)n, target, &aliased) < 0) {
            /* A broken alias still holds its number; its reason may hold them all. */
            ViChar desc[256];
            pelkorDescribeSerialPort((unsigned short)n, desc);
            snprintf(why, whySize, "%s", desc);
            continue;
        }
        if (!aliased && !pelkorSerialDevicePresent(target, absent, sizeof absent))
            return (unsigned short)n;
    }
    return 0;
}

/* A found port without a number gets the first free one, as an alias to its
 * stable path, so the number reaches it from now on (and in the stored
 * settings). Returns the number, or 0 after telling the operator why not. */
static unsigned short pelkorNumberFoundPort(const PelkorSerialPort *port) {
    char file[1024] = "", why[300], text[1600];
    const unsigned short number = pelkorFreeSerialPortNumber(why, sizeof why);
    if (number != 0 && pelkorAddSerialPortAlias(number, port->stablePath, file, sizeof file) == 0)
        return number;
    if (number == 0)
        snprintf(text, sizeof text, "%s cannot be given a port number:\n%s", port->device, why);
    else
        snprintf(text, sizeof text, "%s cannot be given port number %hu:\nthe alias file %s\ncannot be written: %s",
                 port->device, number, file, strerror(errno));
    MessagePopup("Serial Port", text);
    return 0;
}

/* A serial port given on the command line: this run connects to it at start,
 * and the operator's stored settings stay as they are. 0: none. */
static unsigned short gPresetPort;
static int gPresetConnectPosted;

void pelkorPresetSerialPort(unsigned short port) {
    gPresetPort = port;
    gPresetConnectPosted = 0;
}

void pelkorSaveConfigSettings(void) {
    char path[1024];
    if (gPresetPort)
        return;
    pelkorConfigFilePath(PELKOR_CONFIG_STATE_FILE, path, sizeof path);
    SavePanelState(gConfigPanelHandle, path, 0);
}

/* Lays the panel out for the interface on the ring. */
static void pelkorLayoutForInterface(unsigned short interfaceType) {
    if (interfaceType == PELKOR_IF_GPIB)
        fnConfigurePanelGPIB();
    else if (interfaceType == PELKOR_IF_RS232)
        fnConfigurePanelRS232();
    else
        fnConfigurePanelSimulation();
}

/* The device a serial port number reaches ("/dev/ttyUSB0", "tcp:host:port");
 * when it reaches none, the reason. */
static void pelkorSerialPortDevice(unsigned short port, char *device, size_t size) {
    ViChar text[256] = "";
    if (pelkorSerialPortDestination(port, text, VI_NULL) < 0)
        pelkorDescribeSerialPort(port, text);
    snprintf(device, size, "%s", text);
}

/* One Connect: what the panel said when it was pressed, and what the open
 * brought back. The open runs on the I/O worker; the result comes back to
 * the interface thread unless Cancel abandoned the attempt meanwhile. */
enum { PELKOR_ATTEMPT_RUNNING, PELKOR_ATTEMPT_CANCELLED, PELKOR_ATTEMPT_DONE };

typedef struct {
    atomic_int state; /* the worker and Cancel race for it: whoever moves it on owns the session */
    unsigned run;     /* the program run it belongs to */
    unsigned ticket;  /* Cancel abandons the I/O of the sessions opened under it */
    int live, remote;
    ViChar resource[20];
    char where[300];
    ViSession vi;
    ViStatus status;
    int stage; /* PELKOR_STAGE_*: how far the reads got */
    ViChar model[512];
    PelkorControlSetUp setUp;
    PelkorReadings readings;
} PelkorConnectAttempt;

/* Steps done, each with something to show. */
enum { PELKOR_STAGE_NONE, PELKOR_STAGE_OPEN, PELKOR_STAGE_MODEL, PELKOR_STAGE_SETUP, PELKOR_STAGE_READINGS };

static PelkorConnectAttempt *gConnecting; /* interface thread only; null when idle */

/* Reads the panel into a new attempt; null when out of memory. */
static PelkorConnectAttempt *pelkorNewAttempt(void) {
    unsigned short interfaceType = 0;
    PelkorConnectAttempt *a = calloc(1, sizeof *a);
    if (!a)
        return NULL;
    static unsigned lastTicket;
    atomic_init(&a->state, PELKOR_ATTEMPT_RUNNING);
    a->run = pelkorAppRun();
    if (++lastTicket == 0)
        ++lastTicket;
    a->ticket = lastTicket;
    GetCtrlVal(gConfigPanelHandle, CONFIGPANEL_INTERFACE, &interfaceType);
    if (interfaceType == PELKOR_IF_GPIB || interfaceType == PELKOR_IF_RS232) {
        unsigned short first = 0, address = 0;
        a->live = 1;
        if (interfaceType == PELKOR_IF_GPIB) {
            GetCtrlVal(gConfigPanelHandle, CONFIGPANEL_GPIB_BOARD, &first);
            GetCtrlVal(gConfigPanelHandle, CONFIGPANEL_GPIB_ADDRESS, &address);
            snprintf(a->resource, sizeof a->resource, "GPIB%hu::%hu::INSTR", first, address);
            snprintf(a->where, sizeof a->where, "GPIB board %hu\naddress %hu", first, address);
        } else {
            char device[256];
            GetCtrlVal(gConfigPanelHandle, CONFIGPANEL_COM_PORT, &first);
            snprintf(a->resource, sizeof a->resource, "ASRL%hu::INSTR", first);
            pelkorSerialPortDevice(first, device, sizeof device);
            snprintf(a->where, sizeof a->where, "RS-232 port %hu\n%s", first, device);
        }
        GetCtrlVal(gConfigPanelHandle, CONFIGPANEL_REMOTE_MODE, &a->remote);
    } else {
        snprintf(a->resource, sizeof a->resource, "ASRL1::INSTR");
        snprintf(a->where, sizeof a->where, "%s", PELKOR_SIMULATION_MARK);
    }
    return a;
}

/* Every exchange of Connect, in its order: opens the session, switches a
 * live supply to remote or local mode, reads the model, what the controls
 * are set up from and the first readings. */
static void pelkorOpenAttempt(PelkorConnectAttempt *a) {
    a->status =
        Pelkor_InitWithOptions(a->resource, VI_TRUE, VI_FALSE, a->live ? kOptionsLive : kOptionsSimulated, &a->vi);
    if (a->status >= 0 && a->live)
        a->status = Pelkor_SetRemoteMode(a->vi, a->remote ? 1 : 0);
    if (a->status < 0)
        return;
    a->stage = PELKOR_STAGE_OPEN;
    a->status = Pelkor_GetAttributeViString(a->vi, "", IVI_ATTR_INSTRUMENT_MODEL, (ViInt32)sizeof a->model, a->model);
    if (a->status < 0)
        return;
    a->stage = PELKOR_STAGE_MODEL;
    if ((a->status = pelkorQueryControlSetUp(a->vi, &a->setUp)) < 0)
        return;
    a->stage = PELKOR_STAGE_SETUP;
    if ((a->status = pelkorQueryReadings(a->vi, &a->readings)) < 0 || a->readings.abandoned)
        return;
    a->stage = PELKOR_STAGE_READINGS;
}

/* A session nobody will use: closed, and the attempt forgotten. */
static void pelkorDropAttempt(PelkorConnectAttempt *a) {
    if (a->vi != VI_NULL)
        Pelkor_close(a->vi);
    free(a);
}

/* Connect's inputs, dimmed while an attempt runs so it is not started twice. */
static void pelkorShowConnecting(const PelkorConnectAttempt *a) {
    static const int inputs[] = {CONFIGPANEL_INTERFACE, CONFIGPANEL_GPIB_BOARD, CONFIGPANEL_GPIB_ADDRESS,
                                 CONFIGPANEL_COM_PORT,  CONFIGPANEL_PORT_LIST,  CONFIGPANEL_REMOTE_MODE,
                                 CONFIGPANEL_CONNECT};
    char text[64] = "";
    if (a)
        snprintf(text, sizeof text, "Connecting to %s\xE2\x80\xA6", a->resource);
    for (size_t i = 0; i < sizeof inputs / sizeof inputs[0]; ++i)
        SetCtrlAttribute(gConfigPanelHandle, inputs[i], ATTR_DIMMED, a ? 1 : 0);
    SetCtrlVal(gConfigPanelHandle, CONFIGPANEL_STATUS, text);
    SetWaitCursor(a ? 1 : 0);
}

/* Says on the main panel what it is connected to; a simulated session is
 * marked across the readings and in the window title as well, so it is never
 * taken for a supply. */
static void pelkorShowConnection(const char *where) {
    char title[256] = "";
    SetCtrlVal(gMainPanelHandle, MAINPANEL_CONNECTION, where);
    if (!pelkorSessionSimulated(gInstrumentHandle))
        return;
    SetCtrlAttribute(gMainPanelHandle, MAINPANEL_CONNECTION, ATTR_TEXT_COLOR, PELKOR_SIMULATION_COLOR);
    /* Across the readings, and the readings themselves in amber: invented
     * values are never read as a supply's. */
    SetCtrlAttribute(gMainPanelHandle, MAINPANEL_SIMULATION_BANNER, ATTR_VISIBLE, 1);
    SetCtrlAttribute(gMainPanelHandle, MAINPANEL_VOLTAGE_READING, ATTR_TEXT_COLOR, PELKOR_SIMULATION_COLOR);
    SetCtrlAttribute(gMainPanelHandle, MAINPANEL_CURRENT_READING, ATTR_TEXT_COLOR, PELKOR_SIMULATION_COLOR);
    GetPanelAttribute(gMainPanelHandle, ATTR_TITLE, title);
    if (!strstr(title, PELKOR_SIMULATION_TITLE)) {
        strncat(title, PELKOR_SIMULATION_TITLE, sizeof title - strlen(title) - 1);
        SetPanelAttribute(gMainPanelHandle, ATTR_TITLE, title);
    }
}

/* Shows what the reads brought, as far as they got; polling starts only
 * once the first readings are on the panel. */
static ViStatus pelkorFinishConnect(const PelkorConnectAttempt *a) {
    if (a->stage >= PELKOR_STAGE_OPEN)
        HidePanel(gConfigPanelHandle);
    if (a->stage >= PELKOR_STAGE_MODEL) {
        SetCtrlAttribute(gMainPanelHandle, MAINPANEL_MODEL, ATTR_CTRL_VAL, a->model);
        pelkorShowConnection(a->where);
    }
    if (a->stage >= PELKOR_STAGE_SETUP)
        pelkorShowControlSetUp(&a->setUp);
    if (a->stage < PELKOR_STAGE_READINGS)
        return a->status;
    pelkorShowReadings(&a->readings, 1);
    SetCtrlAttribute(gMainPanelHandle, MAINPANEL_TIMER, ATTR_ENABLED, 1);
    DisplayPanel(gMainPanelHandle);
    return 0;
}

static void pelkorConnectFailed(ViStatus status) {
    if (status == VI_ERROR_TMO || status == VI_ERROR_IO) {
        MessagePopup("Connection Error",
                     "Initialization failed!\n\nEnsure you have selected the correct options for\nsystem "
                     "configuration, and ensure that the instrument\nis ON and has a secure connection to the "
                     "controller.");
        QuitUserInterface(0);
    } else {
        /* No timer runs yet, so nothing to suspend. */
        QuitUserInterface((int)status);
    }
}

/* Back on the interface thread with what the open brought. */
static void pelkorConnectDone(void *data) {
    PelkorConnectAttempt *a = data;
    if (a != gConnecting || a->run != pelkorAppRun()) {
        pelkorDropAttempt(a); /* cancelled while this was on its way */
        return;
    }
    gConnecting = NULL;
    pelkorShowConnecting(NULL);
    /* A session opened before a later step failed stays for the exit path to close. */
    gInstrumentHandle = a->vi;
    const ViStatus status = pelkorFinishConnect(a);
    free(a);
    if (status < 0)
        pelkorConnectFailed(status);
}

static void pelkorConnectJob(void *data, double value) {
    PelkorConnectAttempt *a = data;
    int running = PELKOR_ATTEMPT_RUNNING;
    (void)value;
    /* The ticket is held before the state is looked at, so a Cancel that
     * finds the attempt running always reaches what it opens. */
    pelkorBeginAbandonableIo(a->ticket);
    if (atomic_load(&a->state) == PELKOR_ATTEMPT_RUNNING)
        pelkorOpenAttempt(a);
    pelkorEndAbandonableIo();
    if (atomic_compare_exchange_strong(&a->state, &running, PELKOR_ATTEMPT_DONE))
        PostDeferredCall(pelkorConnectDone, a);
    else
        pelkorDropAttempt(a);
}

int pelkorCancelConnect(void) {
    PelkorConnectAttempt *a = gConnecting;
    int running = PELKOR_ATTEMPT_RUNNING;
    if (!a)
        return 0;
    const unsigned ticket = a->ticket; /* the job may free the attempt once it is cancelled */
    gConnecting = NULL;
    pelkorShowConnecting(NULL);
    /* Still running: its waits end now and it talks to the supply no more, so
     * the job closes what it opened at once and the link is free for the next
     * Connect. Otherwise its result is on its way here and pelkorConnectDone
     * drops it. */
    if (atomic_compare_exchange_strong(&a->state, &running, PELKOR_ATTEMPT_CANCELLED))
        pelkorAbandonIo(ticket);
    return 1;
}

void pelkorEndConnectAttempt(void) {
    PelkorConnectAttempt *a = gConnecting;
    int running = PELKOR_ATTEMPT_RUNNING;
    if (!a)
        return;
    gConnecting = NULL;
    if (atomic_compare_exchange_strong(&a->state, &running, PELKOR_ATTEMPT_CANCELLED)) {
        free(a); /* the worker has stopped: the job never started */
    } else if (a->vi != VI_NULL) {
        /* The result may never be delivered now: close its session here. */
        Pelkor_close(a->vi);
        a->vi = VI_NULL;
    }
}

int fnConnect(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_RIGHT_CLICK) {
        MessagePopup("Connect", "This button will initialize the instrument according\nto the user settings you have "
                                "selected.");
        return 0;
    }
    if (event != EVENT_COMMIT || gConnecting)
        return 0;
    /* Kept now: a failed Connect ends the program, and a popup never takes
     * the focus from the panel, so it would not be saved otherwise. */
    pelkorSaveConfigSettings();
    PelkorConnectAttempt *a = pelkorNewAttempt();
    if (!a) {
        pelkorConnectFailed(VI_ERROR_ALLOC);
        return 0;
    }
    gConnecting = a;
    pelkorShowConnecting(a);
    /* Without the worker the open runs here, as it must. */
    if (pelkorWorkerPost(PELKOR_JOB_URGENT, 0.0, pelkorConnectJob, a, 0.0) != 0)
        pelkorConnectJob(a, 0.0);
    return 0;
}

int fnInterfaceType(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_VAL_CHANGED) {
        unsigned short interfaceType = 0;
        GetCtrlVal(gConfigPanelHandle, CONFIGPANEL_INTERFACE, &interfaceType);
        pelkorLayoutForInterface(interfaceType);
    } else if (event == EVENT_RIGHT_CLICK) {
        MessagePopup("Interface Type",
                     "This button allows you to select which type of remote\nsystem to use. You can choose between "
                     "GPIB or RS232.\nYou also have the option of simulating. Simulation\nallows you to demo the "
                     "software without having to\nconnect to a real instrument. The default simulation\ninstrument "
                     "is an ZMA 12-100.\n\nNote: Some functionality is unavailable in simulation mode.");
    }
    return 0;
}

/* The serial port number: the display follows it, so the operator sees which
 * device (default or alias) the number reaches before connecting. */
int fnSelectComPort(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_VAL_CHANGED || event == EVENT_COMMIT) {
        pelkorShowSerialPortTarget();
    } else if (event == EVENT_RIGHT_CLICK) {
        MessagePopup("Serial Port",
                     "The number of the serial port the supply is attached to.\nPort n is /dev/ttyS<n-1> unless an "
                     "alias maps it to another\ndevice (a USB adapter, a pseudo-terminal) or a TCP gateway:\na line "
                     "\"n = /dev/ttyUSB0\" in ~/.config/pelkor/ports, or the\nenvironment variable PELKOR_ASRL<n>.");
    }
    return 0;
}

static void pelkorConnectPreset(void *data) {
    (void)data;
    fnConnect(gConfigPanelHandle, CONFIGPANEL_CONNECT, EVENT_COMMIT, NULL, 0, 0);
}

int fnRecallConfigSettings(int panel, int event, void *callbackData, int eventData1, int eventData2) {
    char path[1024];
    (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_GOT_FOCUS) {
        unsigned short interfaceType = 0;
        pelkorConfigFilePath(PELKOR_CONFIG_STATE_FILE, path, sizeof path);
        RecallPanelState(panel, path, 0);
        if (gPresetPort) {
            SetCtrlVal(panel, CONFIGPANEL_INTERFACE, (unsigned short)PELKOR_IF_RS232);
            SetCtrlVal(panel, CONFIGPANEL_COM_PORT, gPresetPort);
        }
        GetCtrlAttribute(panel, CONFIGPANEL_INTERFACE, ATTR_CTRL_VAL, &interfaceType);
        pelkorLayoutForInterface(interfaceType);
        if (gPresetPort && !gPresetConnectPosted) {
            gPresetConnectPosted = 1;
            PostDeferredCall(pelkorConnectPreset, NULL);
        }
    } else if (event == EVENT_LOST_FOCUS) {
        pelkorSaveConfigSettings();
    } else if (event == EVENT_CLOSE) {
        /* The window's close item: the same as Cancel, never a program left without a window. */
        if (!pelkorCancelConnect())
            QuitUserInterface(0);
    }
    return 0;
}

/* The list of ports found: picking one puts its number in the port field. */
int fnSelectFoundPort(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_COMMIT) {
        unsigned int choice = 0;
        unsigned short number = 0;
        GetCtrlVal(gConfigPanelHandle, CONFIGPANEL_PORT_LIST, &choice);
        if (choice >= PELKOR_PORT_UNNUMBERED && choice - PELKOR_PORT_UNNUMBERED < (unsigned)gFoundPortCount) {
            number = pelkorNumberFoundPort(&gFoundPorts[choice - PELKOR_PORT_UNNUMBERED]);
            pelkorFillPortList();
        } else if (choice != PELKOR_PORT_OTHER) {
            number = (unsigned short)choice;
        }
        if (number != 0)
            SetCtrlVal(gConfigPanelHandle, CONFIGPANEL_COM_PORT, number);
        pelkorShowSerialPortTarget();
    } else if (event == EVENT_RIGHT_CLICK) {
        MessagePopup("Ports Found",
                     "The serial ports of this computer, the USB adapters plugged in\nand the port aliases. Pick "
                     "one to use its number.\nA port marked \"new\" has no number yet: picking it adds an\nalias "
                     "for it to ~/.config/pelkor/ports with the first free number.");
    }
    return 0;
}

int pelkorRegister_connection(void) {
    static const UICallbackEntry callbacks[] = {
        UI_CTRL_CALLBACK(fnConnect),
        UI_CTRL_CALLBACK(fnInterfaceType),
        UI_CTRL_CALLBACK(fnSelectComPort),
        UI_CTRL_CALLBACK(fnSelectFoundPort),
        UI_PANEL_CALLBACK(fnRecallConfigSettings),
    };
    return RegisterCallbacks(callbacks, (int)(sizeof callbacks / sizeof callbacks[0]));
}
