/* Another VISA and IVI engine, as a process may load ahead of the driver (link
 * order, or Python's ctypes with global symbols): each entry point counts the
 * calls it receives and fails. The driver must never reach it. */
#define OTHER_VISA_API __attribute__((visibility("default")))

OTHER_VISA_API int otherVisaCalls = 0;

#define OTHER_ENTRY(name)                                                                                              \
    OTHER_VISA_API int name() {                                                                                        \
        ++otherVisaCalls;                                                                                              \
        return -1;                                                                                                     \
    }

OTHER_ENTRY(viOpenDefaultRM)
OTHER_ENTRY(viOpen)
OTHER_ENTRY(viClose)
OTHER_ENTRY(viClear)
OTHER_ENTRY(viSetAttribute)
OTHER_ENTRY(viGetAttribute)
OTHER_ENTRY(viSetBuf)
OTHER_ENTRY(viFlush)
OTHER_ENTRY(viWrite)
OTHER_ENTRY(viRead)
OTHER_ENTRY(viPrintf)
OTHER_ENTRY(viVPrintf)
OTHER_ENTRY(viScanf)
OTHER_ENTRY(viVScanf)
OTHER_ENTRY(viQueryf)
OTHER_ENTRY(viReadSTB)
OTHER_ENTRY(Ivi_SpecificDriverNew)
OTHER_ENTRY(Ivi_Dispose)
OTHER_ENTRY(Ivi_LockSession)
OTHER_ENTRY(Ivi_UnlockSession)
OTHER_ENTRY(Ivi_SetAttributeViInt32)
OTHER_ENTRY(Ivi_GetAttributeViInt32)
OTHER_ENTRY(Ivi_SetAttributeViReal64)
OTHER_ENTRY(Ivi_GetAttributeViReal64)
OTHER_ENTRY(Ivi_SetErrorInfo)
OTHER_ENTRY(Ivi_GetErrorInfo)
OTHER_ENTRY(Ivi_IOSession)
