#pragma once

#include <memory>

namespace kestrane::moduletest
{

/** A top-level X11 window of the test host, the parent a host hands to
    IPlugView::attached. Opens its own connection to the display named by
    DISPLAY; throws std::runtime_error when there is none. Kept apart from
    the tests so that Xlib's macros stay out of them. */
class HostWindow
{
public:
    HostWindow();
    ~HostWindow();

    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    /** The window id as attached() takes it (kPlatformTypeX11EmbedWindowID). */
    void* getParentHandle() const;

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};

} // namespace kestrane::moduletest
