/* The front panel's executable; the program itself is pelkorGuiMain. */
#include "pelkor_app.h"
#include "pelkor_version.h"

#include <stdio.h>
#include <string.h>

/* Answers the two informational options and otherwise hands control to the GUI. Arguments are
   scanned in order before anything of the interface starts, so help and version print to standard
   output and exit with 0 without reaching pelkorGuiMain. */
static const char usage[] =
    "usage: Pelkor_GUI [--help] [--version] [--connect-port N] [--data-file PATH] [Qt options]\n"
    "\n"
    "Front panel for Pelkor programmable DC power supplies: connect over GPIB,\n"
    "RS-232 or TCP (or simulate a supply), set and read voltage, current and\n"
    "OVP, log data and run auto-sequences.\n"
    "\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n"
    "  --connect-port N   connect at start to RS-232 port N (1-255), leaving the\n"
    "              stored connection settings as they are\n"
    "  --data-file PATH   the data file an acquisition writes until another is\n"
    "              chosen with Save File As (default: PlkData.dat in the\n"
    "              working folder); an existing one is overwritten only after\n"
    "              you agree\n"
    "  Qt options such as -platform NAME are passed on to Qt.\n"
    "\n"
    "Environment:\n"
    "  PELKOR_GUI_UIR        panel file to load instead of the installed one\n"
    "  PELKOR_ASRL<n>        device path or tcp:HOST:PORT for serial port n\n"
    "  PELKOR_GPIB_LIBRARY   GPIB library to load instead of libgpib.so.0\n"
    "Settings and port aliases live in $XDG_CONFIG_HOME/pelkor (~/.config/pelkor).\n"
    "See man Pelkor_GUI.\n"
    "\n";

int main(int argc, char *argv[]) {
    /* Starts at 1 to pass over the program name. The first match wins: with "--version --help"
       only the version is printed. */
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            char panelFile[1024];
            fputs(usage, stdout);
            /* The panel path is worked out at run time, so it is printed apart from the constant
               text. */
            printf("Panel file: %s\n", pelkorPanelFilePath(panelFile, sizeof panelFile));
            return 0;
        }
        if (strcmp(argv[i], "--version") == 0) {
            printf("Pelkor_GUI %s\n", PELKOR_VERSION_STRING);
            return 0;
        }
    }
    /* Arguments go on unchanged, and options such as --connect-port are not checked here; the
       GUI's result becomes the exit status. */
    return pelkorGuiMain(argc, argv);
}
