// The README's example as a C++ program writes it: the resource parameter is
// a non-const ViRsrc in the C interface, so a literal needs the cast the
// README shows. Built with the tests: if this stops compiling, so does every
// C++ caller that followed the README.
#include "Pelkor.h"

int pelkorReadmeExampleFromCxx() {
    ViSession vi = VI_NULL;
    ViReal64 volts = 0.0;
    ViStatus status = Pelkor_InitWithOptions(const_cast<ViRsrc>("ASRL1::INSTR"), VI_TRUE, VI_FALSE,
                                             "Simulate=1,RangeCheck=1,QueryInstrStatus=1,Cache=1", &vi);
    if (status < 0)
        return status;
    status = Pelkor_ConfigureVoltageLevel(vi, "1", 12.5);
    if (status >= 0)
        status = Pelkor_Measure(vi, "1", IVIDCPWR_VAL_MEASURE_VOLTAGE, &volts);
    Pelkor_close(vi);
    return status;
}
