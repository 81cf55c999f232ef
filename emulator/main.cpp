// Interim: the program's options follow in the next commits.
#include "emulator.h"

#include <cstdio>

int main() {
    std::puts("pelkor-emulator: not ready yet");
    return 1;
}
