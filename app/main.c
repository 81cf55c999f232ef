/* The front panel's executable; the program itself is pelkorGuiMain. */
#include "pelkor_app.h"

int main(int argc, char *argv[]) {
    return pelkorGuiMain(argc, argv);
}
