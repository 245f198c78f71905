// Camera faces: the capture devices, a GStreamer pipeline per face that previews the chosen device
// in the face's window, and the current frame as an image!.
//
// The face widget is a GtkDrawingArea (black); while it is realized, an X window of ours, a child of
// the face's top-level X window, lies over it and shows the preview. Its pipeline:
//   source ! tee
//     tee. ! queue ! videoconvert ! videoscale ! capsfilter(the face's size) ! ximagesink
//     tee. ! queue ! videoconvert ! video/x-raw,format=BGRA ! appsink
// The preview is drawn by ximagesink straight into that X window (GstVideoOverlay; Xvfb has no
// XVideo), scaled to the face with the device's aspect kept and black bars centring it. The appsink
// branch hands frames out at the device's own size. The capture runs while the face is realized.
//
// Threads: the appsink's new-sample callback runs on GStreamer's streaming thread. It touches only
// the face's frame buffer and its state word (0 idle, 1 a frame is wanted, 3 copying, 2 a frame is
// ready): it copies a frame only after winning the exchange 1 -> 3, publishes it by storing 2, and
// posts a frame notice to the loop (loop::post). The notice names the capture by table index and
// generation, never by address, so a notice that outlives its camera finds nothing. The GUI thread
// grows the buffer and reads it only in states it owns (0 after winning 1 -> 0, or 2). The pipeline
// is set to NULL, which joins the streaming threads, before the buffer or the X window goes away;
// the preview's X connection is ximagesink's own.
//
// Devices come from GstDeviceMonitor (class "Video/Source"). Unattended runs: when the
// environment variable ZEM_CAMERA_SOURCE is set, the devices are what it lists instead, separated
// by "|": the word `test` is a solid 0x3366CC video test source, any other item a GStreamer bin
// description whose unlinked source pad is the device's output ("videotestsrc ! capsfilter
// caps=video/x-raw,width=64,height=48"); `test-none` (or nothing) lists no device. They are named
// "Test camera 1", "Test camera 2", ...
//
// GStreamer is opened when the first camera face lists its devices; when it cannot be, the face
// takes the road of a device list or a graph that fails ("Error Creating Device Enumerator",
// "Cannot give graph to builder").
//
// GUI thread only, except as said above.
#pragma once

#include <gtk/gtk.h>

#include "runtime/cell.h"

namespace zem::gui::backend::window {
struct View;
}

namespace zem::gui::backend::camera {

// The face-type table's constructor (window.cpp): the face widget of a new camera face.
GtkWidget* make(const Cell& face, window::View& view);
// camera/open, once the widget is bound and placed: lists the devices into the face's data (a
// block of names; "No video capture hardware" is printed when there is none, and the face gets
// no capture) and starts device `selected` when it is an integer.
void open(GtkWidget* w, const Cell& face);

bool is_camera(GtkWidget* w);

// The selected handler: none stops the capture; an integer i selects device i (1-based) and
// starts it. An index outside the device list raises access `cannot-open` with i.
void set_selected(GtkWidget* w, const Cell& face);
// The image handler: the face's image facet receives the current frame (or none).
void set_image(GtkWidget* w, const Cell& face);
// camera/get-frame-image: an image! of the next frame, or none when the face has no running
// capture or no frame came within 3.0 s. Waits without running the loop.
Cell frame_image(GtkWidget* w);
// camera/stop: stops and releases the pipeline (a face being freed).
void stop(GtkWidget* w);

}  // namespace zem::gui::backend::camera
