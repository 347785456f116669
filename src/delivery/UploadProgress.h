#pragma once

// The progress bar that shows a running upload (the main window's ProgressBar1, range
// 0 to 100). The upload drives it from the window thread while it waits for its task.
class UploadProgress
{
public:
    virtual ~UploadProgress() = default;

    // True: the busy (marquee) style while the upload runs; false: the normal style again.
    virtual void setMarquee(bool on) = 0;

    // The bar's position, 0 to 100.
    virtual void setPosition(int position) = 0;
};
