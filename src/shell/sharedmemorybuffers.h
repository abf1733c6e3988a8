#pragma once

// Keeps Qt's Wayland client from loading the GL driver into the tray. Qt opens an EGL display when it
// makes the first window, widget windows included: Mesa, with LLVM for its software rasteriser, some
// 50 MB resident, for windows that only ever draw on shared-memory buffers. The tray has no GL content (web mode, which
// needs it, is a process of its own), so on Wayland it asks for no client buffer integration at all, and its windows
// draw on shared memory. Programs it starts get the environment as it was.
class SharedMemoryBuffers
{
public:
    // Before the application object is made. Does nothing when the person chose an integration.
    SharedMemoryBuffers();
    // After it: Qt settles its choice now, without a word about the missing integration, and the
    // environment is put back. Elsewhere than on Wayland it only puts the environment back.
    void settle();

    SharedMemoryBuffers(const SharedMemoryBuffers&) = delete;
    SharedMemoryBuffers& operator=(const SharedMemoryBuffers&) = delete;

private:
    bool m_asked = false;
};
