// Small run-time services: file size, blocking delay, time of day, error texts.
#include "runtime.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <thread>

using namespace pelkor::ui;

extern "C" {

Point MakePoint(int x, int y) {
    return Point{x, y};
}

// Height comes before width here, so swapped arguments would compile without a warning.
Rect MakeRect(int top, int left, int height, int width) {
    return Rect{top, left, height, width};
}

// Returns 0 and fills in *size on success. Otherwise it returns what rt.fail gives for the error
// code and leaves *size untouched.
int CVI_GetFileSize(const char *fileName, long *size) {
    auto &rt = Runtime::get();
    if (!fileName || !size)
        return rt.fail(UIE_NULL_POINTER, "file size needs a name and a result");
    std::error_code ec;
    const std::filesystem::path p(fileName);
    // The error_code overload reports trouble by returning false instead of throwing, so a
    // directory or a path that cannot be examined ends up here as "no such file" too.
    if (!std::filesystem::is_regular_file(p, ec))
        return rt.fail(UIE_FILE_NOT_FOUND, std::string(fileName) + ": no such file");
    // The file can vanish between the two calls, so this one has its own check and its own error
    // code.
    const auto n = std::filesystem::file_size(p, ec);
    if (ec)
        return rt.fail(UIE_FILE_READ, std::string(fileName) + ": " + ec.message());
    *size = static_cast<long>(n);
    return 0;
}

// NaN fails the comparison with zero, so it returns at once, as zero, negative and infinite times
// do.
void Delay(double seconds) {
    // Blocks the calling thread without dispatching events, like the classic delay.
    if (!(seconds > 0.0) || !std::isfinite(seconds))
        return;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

char *TimeStr(void) {
    // One buffer per thread: the text stays valid until the same thread calls again, and the
    // caller must not free it. "HH:MM:SS" needs 9 bytes with its terminator.
    thread_local char buffer[16];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own struct, so threads do not share a result.
    localtime_r(&now, &local);
    std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
    return buffer;
}

// The texts are string literals, so they stay valid for the whole run and must not be freed. A
// code without a case gets the default text.
const char *GetUILErrorString(int errorCode) {
    switch (errorCode) {
    case UIE_NO_ERROR:
        return "No error";
    case UIE_NOT_INITIALIZED:
        return "The user interface could not be started";
    case UIE_BAD_PANEL_HANDLE:
        return "Invalid panel handle";
    case UIE_BAD_CONTROL_ID:
        return "Invalid control id";
    case UIE_BAD_ATTRIBUTE:
        return "Invalid attribute for this control";
    case UIE_BAD_VALUE:
        return "Invalid value";
    case UIE_VALUE_NOT_IN_LIST:
        return "Value is not in the list of items";
    case UIE_FILE_NOT_FOUND:
        return "File not found";
    case UIE_BAD_FILE_FORMAT:
        return "The file is damaged or not of the expected format";
    case UIE_RESOURCE_NOT_FOUND:
        return "Resource id not found in the file";
    case UIE_UNKNOWN_CALLBACK:
        return "Callback name not registered";
    case UIE_BAD_MENU_HANDLE:
        return "Invalid menu bar handle";
    case UIE_BAD_MENU_ITEM:
        return "Invalid menu or menu item id";
    case UIE_WRONG_CONTROL_TYPE:
        return "Operation does not apply to this type of control";
    case UIE_BAD_CELL:
        return "Cell or row outside the table";
    case UIE_FILE_WRITE:
        return "The file could not be written";
    case UIE_FILE_READ:
        return "The file could not be read";
    case UIE_STATE_MISMATCH:
        return "The saved state does not belong to this panel";
    case UIE_NULL_POINTER:
        return "Null pointer argument";
    case UIE_BUFFER_TOO_SMALL:
        return "Buffer too small";
    case UIE_POPUP_UNANSWERED:
        return "Popup without an answer";
    default:
        return "Unknown user-interface error";
    }
}

// The pointer leads into the string held by Runtime. Copy the text if it has to outlive the next
// change of lastError.
const char *GetUILastErrorMessage(void) {
    return Runtime::get().lastError.c_str();
}

} // extern "C"
