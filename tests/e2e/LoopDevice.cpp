// A loop device, configured in one call (LOOP_CONFIGURE, Linux 5.8) and cleared when done.
#include "LoopDevice.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Attaches a backing file to a free loop device for the object's lifetime. Each Configure call
// makes one attempt; the constructor reads errno after a failure and repeats only on EBUSY, up to
// five attempts, while a filled path_ ends the loop.
LoopDevice::LoopDevice(const std::string& backing, unsigned blockSize)
{
    // Another process may take the free device first: then the next one is asked for.
    for (int attempt = 0; attempt < 5 && path_.empty(); ++attempt) {
        if (!Configure(backing, blockSize) && errno != EBUSY)
            break;
    }
}

LoopDevice::~LoopDevice()
{
    if (fd_ == -1)
        return;
    static_cast<void>(::ioctl(fd_, LOOP_CLR_FD, 0));
    ::close(fd_);
}

bool LoopDevice::Configure(const std::string& backing, unsigned blockSize)
{
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int number = control == -1 ? -1 : ::ioctl(control, LOOP_CTL_GET_FREE);
    // Taken before the close below, which may overwrite errno.
    const int saved = errno;
    if (control != -1)
        ::close(control);
    if (number < 0) {
        whyNot_ = std::string("no free loop device: ") + std::strerror(saved);
        return false;
    }
    const std::string path = "/dev/loop" + std::to_string(number);
    const int device = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    const int file = ::open(backing.c_str(), O_RDWR | O_CLOEXEC);
    // Zeroed fields leave offset and size limit at 0, so the device spans the whole file.
    loop_config config{};
    config.fd = static_cast<__u32>(file);
    config.block_size = blockSize;
    const bool configured =
        device != -1 && file != -1 && ::ioctl(device, LOOP_CONFIGURE, &config) == 0;
    const int error = errno;
    // Once configured, the kernel holds its own reference to the file.
    if (file != -1)
        ::close(file);
    if (!configured) {
        whyNot_ = path + ": " + std::strerror(error);
        if (device != -1)
            ::close(device);
        // Building the message and closing may change errno, which the constructor's retry depends
        // on.
        errno = error;
        return false;
    }
    // Stays open for the destructor's LOOP_CLR_FD.
    fd_ = device;
    path_ = path;
    return true;
}
