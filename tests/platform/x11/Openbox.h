#pragma once

#include <QProcess>

// The openbox window manager on the test's X server, for as long as the object lives.
class Openbox {
public:
    Openbox() = default;
    ~Openbox();
    Openbox(const Openbox&) = delete;
    Openbox& operator=(const Openbox&) = delete;

    // Starts openbox and waits until it manages the screen. Start it before the application connects to the X
    // server: windows of a client that connected earlier stay unmanaged.
    bool start();

private:
    QProcess m_process;
};
