// A loop device over a file of the test's, for the cases that need a block device: only
// root can make one, and a machine may have none to give.
#pragma once

#include <string>

class LoopDevice {
public:
    /// Backs a free loop device with the file, in logical blocks of blockSize bytes.
    LoopDevice(const std::string& backing, unsigned blockSize);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    /// The device's path, or empty when none could be made.
    const std::string& Path() const { return path_; }
    /// Why none could be made, for the case's skip.
    const std::string& WhyNot() const { return whyNot_; }

private:
    bool Configure(const std::string& backing, unsigned blockSize);

    int fd_ = -1;
    std::string path_;
    std::string whyNot_;
};
