// The stand-in GPIB bus: a process-wide registry of emulators by (board, primary address),
// with the talker/listener exchange that the stand-in linux-gpib library builds its calls on.
#pragma once

#include "emulator.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pelkor::emu::gpib {

inline constexpr int kBoards = 16;
inline constexpr int kMaxPad = 30;

enum class Result { Ok, NoListener, Timeout };

struct ReadResult {
    Result result = Result::Ok;
    std::string data;
    bool end = false; // the last byte carried END (EOI or an EOS match)
};

// Sends bytes to the device; with eoi the message is complete. A CR or LF also ends a message.
PELKOR_EMU_API Result write(int board, int pad, std::string_view bytes, bool eoi);

// Reads at most count bytes of the device's reply. timeout nullopt waits without limit.
// eos >= 0 ends the read after that byte as well. Asking a device that has nothing to say
// leaves it error 8 and ends with Timeout, as the device never talks.
PELKOR_EMU_API ReadResult read(int board, int pad, std::size_t count, std::optional<std::chrono::microseconds> timeout,
                               int eos);

// Selected device clear: the device forgets unread input and output.
PELKOR_EMU_API Result clear(int board, int pad);

PELKOR_EMU_API bool attached(int board, int pad);

// "5=ZMA12-100,6=ZK60-1" (board 0) or "1:5=ZMA12-100": attaches a new emulator of that model at
// (board, pad) when the text names one and nothing is attached there yet. Returns true when
// a device is attached there afterwards.
PELKOR_EMU_API bool attachFromList(int board, int pad, std::string_view list);

// The adapter of a board pulled out (true) or put back: the stand-in library then fails every
// call on that board as an operating-system error, as linux-gpib does.
PELKOR_EMU_API void setUnplugged(int board, bool unplugged);
PELKOR_EMU_API bool unplugged(int board);

// How often a stand-in library was loaded into this process (it counts itself when loaded).
PELKOR_EMU_API void countLibraryLoad();
PELKOR_EMU_API int libraryLoads();

} // namespace pelkor::emu::gpib
