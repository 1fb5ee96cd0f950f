/*
 * Opens a display connection of its own, creates an 800 by 600 window under the root window, maps
 * it, and tears both down in reverse order. The window id is handed out widened into a pointer.
 */
#include "HostWindow.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <stdexcept>

namespace kestrane::moduletest
{

struct HostWindow::Connection
{
    Display* display = nullptr;
    Window window = 0;
};

HostWindow::HostWindow()
    : connection (std::make_unique<Connection>())
{
    connection->display = XOpenDisplay (nullptr);

    if (connection->display == nullptr)
        throw std::runtime_error ("no X display for the host window");

    const auto root = DefaultRootWindow (connection->display);
    connection->window = XCreateSimpleWindow (connection->display, root, 0, 0, 800, 600, 0, 0, 0);
    XMapWindow (connection->display, connection->window);
    // Without the sync, the create and map requests could still sit in Xlib's buffer when a
    // plug-in attaches to the id.
    XSync (connection->display, False);
}

HostWindow::~HostWindow()
{
    XDestroyWindow (connection->display, connection->window);
    XCloseDisplay (connection->display);
}

void* HostWindow::getParentHandle() const
{
    return reinterpret_cast<void*> (static_cast<uintptr_t> (connection->window));
}

} // namespace kestrane::moduletest
