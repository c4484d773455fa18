// The display server beneath SDL's window (an X server or a Wayland
// compositor) as far as SDL does not report on it: whether the connection
// to it was lost, and cutting that connection when the server no longer
// answers.
#pragma once

struct SDL_Window;

namespace intro {

struct DisplayConnection {
    int socket = -1;    // the connection to the server, -1 when unknown
    bool lost = false;  // the connection broke (the server went away)
};

// Learns the connection of window's display and watches it: when it breaks,
// connection.lost is set instead of the process being ended (as Xlib would
// end it, printing its own message). SDL's later calls on the broken
// connection then return at once. connection must outlive the window.
void WatchDisplayConnection(SDL_Window* window, DisplayConnection& connection);

// Whether the connection of window's display is broken; for SDL's quit
// event, which a Wayland compositor that goes away also causes.
bool DisplayConnectionBroken(SDL_Window* window);

// Shuts the connection down, so that a wait for the server's answer ends
// as if the server had gone away. Safe to call from any thread.
void CutDisplayConnection(int socket);

}  // namespace intro
