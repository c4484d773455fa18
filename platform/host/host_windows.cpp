// The desktop intro's host on Windows: console modes, WriteFile.
#include "platform/host/host.h"

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace intro::host {
namespace {

// The input of the console the process is attached to, whatever standard
// input is; INVALID_HANDLE_VALUE without a console.
HANDLE OpenConsoleInput() {
    return CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

// A console made for this program alone (started from Explorer or a
// shortcut), which closes with it; not one it was started from.
bool ConsoleIsOwn() {
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

std::string ReasonOf(DWORD error) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
    LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) reason.pop_back();
    return reason;
}

}  // namespace

void PrepareForRun() {
    // Nothing of the C library's may turn "\n" into "\r\n" on the way out.
    _setmode(_fileno(stdout), _O_BINARY);
}

void TakeTerminal(StartingTerminal& terminal) {
    const HANDLE console = OpenConsoleInput();
    if (console == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    if (GetConsoleMode(console, &mode)) {
        // The mode found the first time is the one to put back.
        if (!terminal.held) terminal.inputMode = mode;
        terminal.held = true;
        SetConsoleMode(console, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    }
    CloseHandle(console);
}

void GiveBackTerminal(StartingTerminal& terminal) {
    const HANDLE console = OpenConsoleInput();
    if (console != INVALID_HANDLE_VALUE) {
        FlushConsoleInputBuffer(console);
        if (terminal.held) SetConsoleMode(console, terminal.inputMode);
        CloseHandle(console);
    }
    terminal.held = false;
}

// A console has no job control.
bool FollowJobControl(StartingTerminal&) { return false; }

// A console, not a file, a pipe or nothing; and not the program's own
// console, which would take the end screen along when it closes.
bool StandardOutputIsTerminal() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == nullptr || out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return false;
    return !ConsoleIsOwn();
}

void HideOwnConsole() {
    const HWND window = GetConsoleWindow();
    if (window != nullptr && ConsoleIsOwn()) ShowWindow(window, SW_HIDE);
}

std::string WriteStandardOutput(std::string_view text) {
    // Windows' line end, as on stderr.
    std::string lines;
    lines.reserve(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    for (const char c : text) {
        if (c == '\n') lines += '\r';
        lines += c;
    }
    text = lines;
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return "there is no standard output";
    // A console is asked to read the bytes as UTF-8 and to act on the escape
    // sequences, and is given back its code page and mode afterwards. Files
    // and pipes get the bytes as they are.
    DWORD mode = 0;
    const bool console = GetConsoleMode(out, &mode);
    const UINT codePage = console ? GetConsoleOutputCP() : 0;
    if (console) {
        SetConsoleOutputCP(CP_UTF8);
        SetConsoleMode(out, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    DWORD failure = ERROR_SUCCESS;
    while (!text.empty()) {
        DWORD written = 0;
        const DWORD size = text.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(text.size());
        if (!WriteFile(out, text.data(), size, &written, nullptr) || written == 0) {
            failure = GetLastError();
            if (failure == ERROR_SUCCESS) failure = ERROR_WRITE_FAULT;
            break;
        }
        text.remove_prefix(written);
    }
    if (console) {
        SetConsoleMode(out, mode);
        SetConsoleOutputCP(codePage);
    }
    return failure == ERROR_SUCCESS ? std::string() : ReasonOf(failure);
}

std::string NoWindowReason() {
    // Wine's own export, found only under Wine.
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) {
        return "Windows made no window (no desktop to show one on)";
    }
    char display[256];
    const DWORD length = GetEnvironmentVariableA("DISPLAY", display, sizeof display);
    if (length == 0) return "Wine made no window: DISPLAY is not set, so it has no X display";
    if (length >= sizeof display) return "Wine made no window: no X display at DISPLAY";
    return std::string("Wine made no window: no X display at DISPLAY=") + display;
}

// Every Windows has a Direct3D device, WARP when nothing better: the renderer
// SDL opens tells which.
bool GraphicsProcessorReachable() { return true; }

}  // namespace intro::host
