// The test area: the chosen device read directly, its motion drawn as a moving dot and its
// buttons lit, so the user sees they picked the device they hold. While the server runs it
// holds the device for itself, and the area then says so instead.
#pragma once

#include "tools/ambidex-settings/gtk.h"

#include <string>

class DeviceTestArea {
  public:
    DeviceTestArea();
    ~DeviceTestArea();
    DeviceTestArea(const DeviceTestArea&) = delete;
    DeviceTestArea& operator=(const DeviceTestArea&) = delete;

    GtkWidget* widget() const { return box_; }
    // The device node to read; empty to read none.
    void follow(const std::string& node);

  private:
    void open();
    void close();
    void readRecords();
    void show();

    GtkWidget* box_ = nullptr;
    GtkWidget* drawing_ = nullptr;
    GtkWidget* status_ = nullptr;  // what the device did, in words (screen readers read it)
    std::string node_;
    int fd_ = -1;
    guint watch_ = 0;
    guint retry_ = 0;
    double x_ = 0.5, y_ = 0.5;  // the dot, as a share of the area
    long movedX_ = 0, movedY_ = 0;
    int wheel_ = 0;
    unsigned buttons_ = 0;  // bit 0 left, 1 right, 2 middle, 3 side, 4 extra
    std::string problem_;
};
