#pragma once

#include <QFile>
#include <QString>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// A named pipe at a path where the code under test expects a file. Code that opened it for reading and waits for a
// writer is let go after two seconds, so a test ends either way; `readerWaited` then tells that it had to be.
class PipeAtPath {
public:
    explicit PipeAtPath(const QString& path)
        : m_path(QFile::encodeName(path))
    {
        m_made = ::mkfifo(m_path.constData(), 0600) == 0;
        m_rescuer = std::thread([this] {
            for (int i = 0; i < 200 && !m_stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            while (!m_stop) {
                // Succeeds only while someone has the pipe open for reading.
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    m_waited = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~PipeAtPath()
    {
        m_stop = true;
        m_rescuer.join();
    }
    PipeAtPath(const PipeAtPath&) = delete;
    PipeAtPath& operator=(const PipeAtPath&) = delete;

    bool made() const { return m_made; }
    bool readerWaited() const { return m_waited; }

private:
    QByteArray m_path;
    bool m_made = false;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_waited = false;
    std::thread m_rescuer;
};
