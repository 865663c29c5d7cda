#include "host/x11/shm_image.h"

#include <X11/Xutil.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include "host/x11/connection.h"

namespace host::x11 {

bool ShmImage::create(Display* d, int width, int height) {
    reset();
    if (connectionBroken(d))
        return false;
    const int screen = DefaultScreen(d);
    XImage* image = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap,
                                    nullptr, &info_, width, height);
    if (!image)
        return false;
    if (image->bits_per_pixel != 32) {
        XDestroyImage(image);
        return false;
    }
    info_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * image->height,
                         IPC_CREAT | 0600);
    if (info_.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    info_.shmaddr = image->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
    info_.readOnly = False;
    bool attached;
    {
        ErrorTrap trap(d);
        XShmAttach(d, &info_);
        attached = trap.ok();
    }
    // Marked for removal at once: the segment goes when both sides have detached, even if we
    // end without a goodbye.
    shmctl(info_.shmid, IPC_RMID, nullptr);
    if (!attached) {
        shmdt(info_.shmaddr);
        image->data = nullptr;
        XDestroyImage(image);
        return false;
    }
    display_ = d;
    image_ = image;
    return true;
}

void ShmImage::reset() {
    if (!image_)
        return;
    // A lost display has let the segment go with the connection.
    if (!connectionBroken(display_)) {
        XShmDetach(display_, &info_);
        XSync(display_, False);
    }
    shmdt(info_.shmaddr);
    image_->data = nullptr;
    XDestroyImage(image_);
    image_ = nullptr;
}

}  // namespace host::x11
