// Camera faces (see camera.h).
#include "gui/backend/controls/camera.h"

#include <gdk/gdkx.h>
#include <gst/app/gstappsink.h>
#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>
#include <gst/video/videooverlay.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/image.h"
#include "datatypes/integer.h"
#include "datatypes/string_storage.h"
#include "datatypes/unset_none_logic.h"
#include "gui/face/facets.h"
#include "gui/backend/input/firewall.h"
#include "gui/backend/input/input.h"
#include "gui/backend/input/loop.h"
#include "gui/backend/window/window_slots.h"
#include "runtime/error.h"
#include "services/image/image_store.h"
#include "datatypes/lazy_library.h"
#include "services/output.h"

namespace zem::gui::backend {

namespace {

// The states of a capture's frame buffer.
enum FrameState : int { kIdle = 0, kWanted = 1, kReady = 2, kCopying = 3 };

struct Device {
  std::string name;
  GstDevice* device = nullptr;  // a monitored device; null for a test source
  std::string description;      // a test source's pipeline description
};

// GStreamer is opened when the first camera face needs it (datatypes/lazy_library.h): a process that
// makes none does not load it and the libraries it pulls in. The casts of this file are plain
// pointer casts, since the checked ones would call into the library too.
struct GstApi {
  decltype(&::gst_init_check) init_check;
  decltype(&::gst_mini_object_unref) mini_object_unref;
  decltype(&::gst_object_unref) object_unref;
  decltype(&::gst_object_ref_sink) object_ref_sink;
  decltype(&::gst_bin_add) bin_add;
  decltype(&::gst_bin_recalculate_latency) bin_recalculate_latency;
  decltype(&::gst_buffer_map) buffer_map;
  decltype(&::gst_buffer_unmap) buffer_unmap;
  decltype(&::gst_bus_add_watch) bus_add_watch;
  decltype(&::gst_bus_remove_watch) bus_remove_watch;
  decltype(&::gst_caps_get_structure) caps_get_structure;
  decltype(&::gst_caps_new_simple) caps_new_simple;
  decltype(&::gst_device_create_element) device_create_element;
  decltype(&::gst_device_get_display_name) device_get_display_name;
  decltype(&::gst_device_monitor_new) device_monitor_new;
  decltype(&::gst_device_monitor_add_filter) device_monitor_add_filter;
  decltype(&::gst_device_monitor_get_devices) device_monitor_get_devices;
  decltype(&::gst_element_factory_make) element_factory_make;
  decltype(&::gst_element_get_bus) element_get_bus;
  decltype(&::gst_element_link) element_link;
  decltype(&::gst_element_link_many) element_link_many;
  decltype(&::gst_element_set_state) element_set_state;
  decltype(&::gst_parse_bin_from_description) parse_bin_from_description;
  decltype(&::gst_pipeline_new) pipeline_new;
  decltype(&::gst_sample_get_buffer) sample_get_buffer;
  decltype(&::gst_sample_get_caps) sample_get_caps;
  decltype(&::gst_structure_get_int) structure_get_int;
  GType* fraction_type;
  decltype(&::gst_base_transform_set_prefer_passthrough) base_transform_set_prefer_passthrough;
  decltype(&::gst_app_sink_pull_sample) app_sink_pull_sample;
  decltype(&::gst_app_sink_set_callbacks) app_sink_set_callbacks;
  decltype(&::gst_video_overlay_set_window_handle) video_overlay_set_window_handle;
};
GstApi gst;

// Binds the table; false when a library or a symbol is missing.
bool bind_gst() {
  GstApi& g = gst;
  return lazy::bind("libgstreamer-1.0.so.0",
                    {{"gst_init_check", &g.init_check},
                     {"gst_mini_object_unref", &g.mini_object_unref},
                     {"gst_object_unref", &g.object_unref},
                     {"gst_object_ref_sink", &g.object_ref_sink},
                     {"gst_bin_add", &g.bin_add},
                     {"gst_bin_recalculate_latency", &g.bin_recalculate_latency},
                     {"gst_buffer_map", &g.buffer_map},
                     {"gst_buffer_unmap", &g.buffer_unmap},
                     {"gst_bus_add_watch", &g.bus_add_watch},
                     {"gst_bus_remove_watch", &g.bus_remove_watch},
                     {"gst_caps_get_structure", &g.caps_get_structure},
                     {"gst_caps_new_simple", &g.caps_new_simple},
                     {"gst_device_create_element", &g.device_create_element},
                     {"gst_device_get_display_name", &g.device_get_display_name},
                     {"gst_device_monitor_new", &g.device_monitor_new},
                     {"gst_device_monitor_add_filter", &g.device_monitor_add_filter},
                     {"gst_device_monitor_get_devices", &g.device_monitor_get_devices},
                     {"gst_element_factory_make", &g.element_factory_make},
                     {"gst_element_get_bus", &g.element_get_bus},
                     {"gst_element_link", &g.element_link},
                     {"gst_element_link_many", &g.element_link_many},
                     {"gst_element_set_state", &g.element_set_state},
                     {"gst_parse_bin_from_description", &g.parse_bin_from_description},
                     {"gst_pipeline_new", &g.pipeline_new},
                     {"gst_sample_get_buffer", &g.sample_get_buffer},
                     {"gst_sample_get_caps", &g.sample_get_caps},
                     {"gst_structure_get_int", &g.structure_get_int},
                     {"_gst_fraction_type", &g.fraction_type}}) &&
         lazy::bind("libgstbase-1.0.so.0",
                    {{"gst_base_transform_set_prefer_passthrough", &g.base_transform_set_prefer_passthrough}}) &&
         lazy::bind("libgstapp-1.0.so.0", {{"gst_app_sink_pull_sample", &g.app_sink_pull_sample},
                                           {"gst_app_sink_set_callbacks", &g.app_sink_set_callbacks}}) &&
         lazy::bind("libgstvideo-1.0.so.0",
                    {{"gst_video_overlay_set_window_handle", &g.video_overlay_set_window_handle}});
}

}  // namespace

// The capture record of a camera face (WindowSlots::camera).
struct CameraCapture {
  uint32_t index = 0;       // slot in the capture table (from 1)
  uint32_t generation = 0;  // the slot's generation when this record took it
  GtkWidget* widget = nullptr;
  std::vector<Device> devices;
  GstElement* pipeline = nullptr;
  GstElement* fit = nullptr;      // the preview's capsfilter: the face's size
  GstElement* preview = nullptr;  // the ximagesink
  Window video = 0;  // the X window the preview is drawn in, while the face is realized
  GdkRectangle placed{};  // where the video window was put in the top-level window
  bool playing = false;
  int fit_width = 0, fit_height = 0;

  // Shared with the streaming thread (see camera.h for who may touch what when).
  std::atomic<int> state{kIdle};
  std::atomic<size_t> wanted_bytes{0};  // the size of a frame that did not fit the buffer
  std::unique_ptr<uint8_t[]> buffer;
  size_t capacity = 0;
  uint32_t frame_width = 0, frame_height = 0;

  ~CameraCapture() {
    for (Device& d : devices)
      if (d.device) gst.object_unref(d.device);
  }
};

namespace camera {

namespace {

// ---- The capture table: frame notices name a record by index and generation --------------------

struct Table {
  std::vector<std::unique_ptr<CameraCapture>> records{1};  // slot 0 unused
  std::vector<uint32_t> generations{0};
};
Table& table() {
  // Never destroyed: a pipeline still running at exit keeps calling into its record.
  static Table* t = new Table;
  return *t;
}

CameraCapture* new_record() {
  Table& t = table();
  size_t i = 1;
  while (i < t.records.size() && t.records[i]) ++i;
  if (i == t.records.size()) {
    t.records.emplace_back();
    t.generations.push_back(0);
  }
  auto rec = std::make_unique<CameraCapture>();
  rec->index = static_cast<uint32_t>(i);
  rec->generation = ++t.generations[i];
  t.records[i] = std::move(rec);
  return t.records[i].get();
}

CameraCapture* find_record(uint32_t index, uint32_t generation) {
  Table& t = table();
  if (index == 0 || index >= t.records.size() || !t.records[index]) return nullptr;
  CameraCapture* rec = t.records[index].get();
  return rec->generation == generation ? rec : nullptr;
}

void free_record(CameraCapture* rec) { table().records[rec->index].reset(); }

GQuark camera_quark() {
  static const GQuark q = g_quark_from_static_string("zem-camera");
  return q;
}

CameraCapture* record_of(GtkWidget* w) {
  WindowSlots* s = find_slots(w);
  return s ? s->camera : nullptr;
}

// An output line of the camera.
void say(std::string_view line) { stdio::write(line.data(), line.size(), 1, true); }

// ---- GStreamer ---------------------------------------------------------------------------------

void post_notice(CameraCapture* rec) {
  loop::Message msg;
  msg.window = rec->widget;  // a tag for loop::forget_window only; the handler goes by index
  msg.message = loop::kCameraFrame;
  msg.wparam = rec->index;
  msg.x = static_cast<int32_t>(rec->generation);
  loop::post(msg);
}

// appsink's new-sample (streaming thread): copies the frame when one is wanted.
GstFlowReturn on_sample(GstAppSink* sink, gpointer data) {
  auto* rec = static_cast<CameraCapture*>(data);
  GstSample* sample = gst.app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_OK;
  int expected = kWanted;
  if (rec->state.compare_exchange_strong(expected, kCopying)) {
    int width = 0, height = 0;
    const GstCaps* caps = gst.sample_get_caps(sample);
    const GstStructure* st = caps ? gst.caps_get_structure(caps, 0) : nullptr;
    GstBuffer* buffer = gst.sample_get_buffer(sample);
    GstMapInfo map;
    if (st && buffer && gst.structure_get_int(st, "width", &width) && gst.structure_get_int(st, "height", &height) &&
        width > 0 && height > 0 && gst.buffer_map(buffer, &map, GST_MAP_READ)) {
      const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
      if (bytes > rec->capacity) {
        // The GUI thread grows the buffer while it waits; this frame is dropped.
        rec->wanted_bytes.store(bytes);
        gst.buffer_unmap(buffer, &map);
        rec->state.store(kWanted);
      } else {
        std::memcpy(rec->buffer.get(), map.data, std::min(map.size, bytes));
        if (map.size < bytes) std::memset(rec->buffer.get() + map.size, 0, bytes - map.size);
        rec->frame_width = static_cast<uint32_t>(width);
        rec->frame_height = static_cast<uint32_t>(height);
        gst.buffer_unmap(buffer, &map);
        rec->state.store(kReady);
        post_notice(rec);
      }
    } else {
      rec->state.store(kWanted);
    }
  }
  gst.mini_object_unref(GST_MINI_OBJECT_CAST(sample));
  return GST_FLOW_OK;
}

// The pipeline's bus, read on the GUI thread: an error stops the capture; a live source's latency
// is given to the sinks.
gboolean on_bus(GstBus*, GstMessage* message, gpointer data);

bool gst_ready() {
  static const bool ready = [] {
    if (!bind_gst()) return false;
    GError* error = nullptr;
    const bool ok = gst.init_check(nullptr, nullptr, &error);
    if (error) g_error_free(error);
    return ok;
  }();
  return ready;
}

// The preview's size: the face's client area (videoscale keeps the aspect with black bars).
void fit_preview(CameraCapture* rec) {
  if (!rec->fit) return;
  const int width = std::max(gtk_widget_get_allocated_width(rec->widget), 1);
  const int height = std::max(gtk_widget_get_allocated_height(rec->widget), 1);
  if (width == rec->fit_width && height == rec->fit_height) return;
  rec->fit_width = width;
  rec->fit_height = height;
  GstCaps* caps = gst.caps_new_simple("video/x-raw", "width", G_TYPE_INT, width, "height", G_TYPE_INT, height,
                                      "pixel-aspect-ratio", *gst.fraction_type, 1, 1, nullptr);
  g_object_set(rec->fit, "caps", caps, nullptr);
  gst.mini_object_unref(GST_MINI_OBJECT_CAST(caps));
}

// Stops and releases the pipeline; the frame buffer stays for the next one.
void release_pipeline(CameraCapture* rec) {
  if (!rec->pipeline) return;
  gst.element_set_state(rec->pipeline, GST_STATE_NULL);
  GstBus* bus = gst.element_get_bus(rec->pipeline);
  gst.bus_remove_watch(bus);
  gst.object_unref(bus);
  gst.object_unref(rec->pipeline);
  rec->pipeline = nullptr;
  rec->fit = nullptr;
  rec->preview = nullptr;
  rec->playing = false;
  rec->state.store(kIdle);
}

// Runs the built pipeline in the face's video window; the face must be realized.
bool play(CameraCapture* rec) {
  if (!rec->pipeline || rec->playing || !rec->video) return true;  // started when realized
  gst.video_overlay_set_window_handle(reinterpret_cast<GstVideoOverlay*>(rec->preview), rec->video);
  rec->fit_width = rec->fit_height = 0;
  fit_preview(rec);
  if (gst.element_set_state(rec->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    say("This graph cannot preview");
    release_pipeline(rec);
    return false;
  }
  rec->playing = true;
  return true;
}

// A source element for the device; null (with the failing call's name) when it cannot be made.
GstElement* make_source(const Device& d, const char** failed) {
  if (d.device) {
    *failed = "gst_device_create_element";
    return gst.device_create_element(d.device, nullptr);
  }
  *failed = "gst_parse_bin_from_description";
  GError* error = nullptr;
  GstElement* bin = gst.parse_bin_from_description(d.description.c_str(), TRUE, &error);
  if (error) {
    g_error_free(error);
    if (bin) gst.object_unref(bin);
    return nullptr;
  }
  return bin;
}

// Builds the pipeline for device `index` (0-based); the old one is released first. False, with
// the failing step's line printed, when it cannot be built or run.
bool select_device(CameraCapture* rec, int index) {
  release_pipeline(rec);
  if (!gst_ready()) {
    say("Cannot give graph to builder");
    return false;
  }
  GstElement* pipeline = gst.pipeline_new(nullptr);
  GstElement* parts[] = {
      gst.element_factory_make("tee", nullptr),          gst.element_factory_make("queue", nullptr),
      gst.element_factory_make("videoconvert", nullptr), gst.element_factory_make("videoscale", nullptr),
      gst.element_factory_make("capsfilter", nullptr),   gst.element_factory_make("ximagesink", nullptr),
      gst.element_factory_make("queue", nullptr),        gst.element_factory_make("videoconvert", nullptr),
      gst.element_factory_make("capsfilter", nullptr),   gst.element_factory_make("appsink", nullptr)};
  auto [tee, preview_queue, preview_convert, scale, fit, sink, grab_queue, grab_convert, grab_caps, grab] = parts;
  if (!pipeline || std::any_of(std::begin(parts), std::end(parts), [](GstElement* e) { return e == nullptr; })) {
    for (GstElement* e : parts)
      if (e) gst.object_unref(gst.object_ref_sink(e));
    if (pipeline) gst.object_unref(pipeline);
    say("Cannot give graph to builder");
    return false;
  }
  for (GstElement* e : parts) gst.bin_add(reinterpret_cast<GstBin*>(pipeline), e);
  const char* failed = "";
  GstElement* source = make_source(rec->devices[static_cast<size_t>(index)], &failed);
  if (source && !gst.bin_add(reinterpret_cast<GstBin*>(pipeline), source)) {
    failed = "gst_bin_add";
    source = nullptr;
  }
  if (!source) {
    gst.object_unref(pipeline);
    say(std::string("Error ") + failed + ": Cannot add videocap to filtergraph");
    return false;
  }
  if (!gst.element_link(source, tee)) {
    gst.object_unref(pipeline);
    say("This device cannot preview!");
    return false;
  }
  GstCaps* bgra = gst.caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", nullptr);
  g_object_set(grab_caps, "caps", bgra, nullptr);
  gst.mini_object_unref(GST_MINI_OBJECT_CAST(bgra));
  // Only the newest frame matters: the sink keeps one and drops older ones, never blocking the tee.
  g_object_set(grab, "max-buffers", 1u, "drop", TRUE, "sync", FALSE, nullptr);
  g_object_set(grab_queue, "leaky", 2, "max-size-buffers", 1u, nullptr);
  g_object_set(sink, "force-aspect-ratio", TRUE, nullptr);
  // The preview adapts to the device, never the device to the preview: the source keeps its own
  // size instead of the face's, which the converters would otherwise ask for first.
  gst.base_transform_set_prefer_passthrough(reinterpret_cast<GstBaseTransform*>(preview_convert), FALSE);
  gst.base_transform_set_prefer_passthrough(reinterpret_cast<GstBaseTransform*>(scale), FALSE);
  if (!gst.element_link_many(tee, preview_queue, preview_convert, scale, fit, sink, nullptr) ||
      !gst.element_link_many(tee, grab_queue, grab_convert, grab_caps, grab, nullptr)) {
    gst.object_unref(pipeline);
    say("This graph cannot preview");
    return false;
  }
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &on_sample;
  gst.app_sink_set_callbacks(reinterpret_cast<GstAppSink*>(grab), &callbacks, rec, nullptr);
  rec->pipeline = pipeline;
  rec->fit = fit;
  rec->preview = sink;
  GstBus* bus = gst.element_get_bus(pipeline);
  gst.bus_add_watch(bus, &on_bus, rec);
  gst.object_unref(bus);
  return play(rec);
}

// ---- Devices -----------------------------------------------------------------------------------

constexpr const char* kTestSource = "videotestsrc is-live=true pattern=solid-color foreground-color=0xff3366cc";

// The devices of ZEM_CAMERA_SOURCE; false when it is not set.
bool test_devices(std::vector<Device>& out) {
  const char* spec = std::getenv("ZEM_CAMERA_SOURCE");
  if (!spec) return false;
  std::string_view rest(spec);
  while (!rest.empty()) {
    const size_t bar = rest.find('|');
    std::string_view item = rest.substr(0, bar);
    rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.empty() || item == "test-none") continue;
    Device d;
    d.name = "Test camera " + std::to_string(out.size() + 1);
    d.description = item == "test" ? kTestSource : std::string(item);
    out.push_back(std::move(d));
  }
  return true;
}

// camera/list-devices: false (with the line printed) when there is no device monitor.
bool list_devices(std::vector<Device>& out) {
  if (test_devices(out)) return true;
  GstDeviceMonitor* monitor = gst_ready() ? gst.device_monitor_new() : nullptr;
  if (!monitor || gst.device_monitor_add_filter(monitor, "Video/Source", nullptr) == 0) {
    if (monitor) gst.object_unref(monitor);
    say("Error Creating Device Enumerator");
    return false;
  }
  GList* found = gst.device_monitor_get_devices(monitor);
  for (GList* l = found; l; l = l->next) {
    Device d;
    d.device = static_cast<GstDevice*>(l->data);  // takes the list's reference
    gchar* name = gst.device_get_display_name(d.device);
    d.name = name ? name : "";
    g_free(name);
    out.push_back(std::move(d));
  }
  g_list_free(found);
  gst.object_unref(monitor);
  return true;
}

// ---- The video window ---------------------------------------------------------------------------
// ximagesink draws into a plain X window of ours, a child of the face's top-level X window kept
// over the face's rectangle: GDK paints over the native child windows it makes itself.

Display* x_display(GtkWidget* w) { return GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(w)); }

// The face's rectangle in its top-level window.
GdkRectangle video_place(GtkWidget* w) {
  GdkRectangle r{0, 0, std::max(gtk_widget_get_allocated_width(w), 1), std::max(gtk_widget_get_allocated_height(w), 1)};
  gtk_widget_translate_coordinates(w, gtk_widget_get_toplevel(w), 0, 0, &r.x, &r.y);
  return r;
}

void make_video_window(CameraCapture* rec) {
  GtkWidget* top = gtk_widget_get_toplevel(rec->widget);
  GdkWindow* top_window = top ? gtk_widget_get_window(top) : nullptr;
  if (rec->video || !top_window || !GDK_IS_X11_WINDOW(top_window)) return;
  const GdkRectangle r = video_place(rec->widget);
  rec->placed = r;
  Display* display = x_display(rec->widget);
  rec->video = XCreateSimpleWindow(display, gdk_x11_window_get_xid(top_window), r.x, r.y,
                                   static_cast<unsigned>(r.width), static_cast<unsigned>(r.height), 0, 0,
                                   BlackPixel(display, DefaultScreen(display)));
  if (gtk_widget_get_mapped(rec->widget)) XMapRaised(display, rec->video);
  XFlush(display);
}

void destroy_video_window(CameraCapture* rec) {
  if (!rec->video) return;
  GdkDisplay* display = gtk_widget_get_display(rec->widget);
  // The top-level window may be gone already, and this one with it.
  gdk_x11_display_error_trap_push(display);
  XDestroyWindow(GDK_DISPLAY_XDISPLAY(display), rec->video);
  gdk_x11_display_error_trap_pop_ignored(display);
  rec->video = 0;
}

// ---- The face widget's signals -----------------------------------------------------------------

void on_realize(GtkWidget* w, gpointer) {
  firewall([&] {
    if (CameraCapture* rec = record_of(w)) {
      make_video_window(rec);
      play(rec);
    }
  });
}

void on_unrealize(GtkWidget* w, gpointer) {
  // The sink lets go of the video window before it goes; the pipeline runs again when the face
  // is realized again.
  firewall([&] {
    CameraCapture* rec = record_of(w);
    if (!rec) return;
    if (rec->playing) {
      gst.element_set_state(rec->pipeline, GST_STATE_NULL);
      rec->playing = false;
      rec->state.store(kIdle);
    }
    destroy_video_window(rec);
  });
}

void on_map_change(GtkWidget* w, gpointer mapped) {
  firewall([&] {
    CameraCapture* rec = record_of(w);
    if (!rec || !rec->video) return;
    if (mapped)
      XMapRaised(x_display(w), rec->video);
    else
      XUnmapWindow(x_display(w), rec->video);
    XFlush(x_display(w));
  });
}

// Puts the video window over the face again when the face moved in its top-level window.
void place_video(CameraCapture* rec) {
  if (!rec->video) return;
  const GdkRectangle r = video_place(rec->widget);
  if (r.x == rec->placed.x && r.y == rec->placed.y && r.width == rec->placed.width && r.height == rec->placed.height)
    return;
  rec->placed = r;
  XMoveResizeWindow(x_display(rec->widget), rec->video, r.x, r.y, static_cast<unsigned>(r.width),
                    static_cast<unsigned>(r.height));
  XFlush(x_display(rec->widget));
}

void on_size_allocate(GtkWidget* w, GdkRectangle*, gpointer) {
  firewall([&] {
    if (CameraCapture* rec = record_of(w)) {
      place_video(rec);
      fit_preview(rec);
    }
  });
}

// The face is drawn black under its video window. A parent that moved redraws the face without
// allocating it again: the video window follows from here.
gboolean on_draw(GtkWidget* w, cairo_t* cr, gpointer) {
  firewall([&] {
    if (CameraCapture* rec = record_of(w)) place_video(rec);
  });
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

void close(GtkWidget* w) {
  WindowSlots* s = find_slots(w);
  if (!s || !s->camera) return;
  CameraCapture* rec = s->camera;
  s->camera = nullptr;
  release_pipeline(rec);
  destroy_video_window(rec);
  free_record(rec);
}

Cell image_of_buffer(const CameraCapture* rec) {
  std::vector<uint32_t> pixels(static_cast<size_t>(rec->frame_width) * rec->frame_height);
  std::memcpy(pixels.data(), rec->buffer.get(), pixels.size() * 4);
  const imaging::ImageId id = imaging::adopt_pixels(rec->frame_width, rec->frame_height, std::move(pixels));
  return id ? image::make_cell(id, rec->frame_width, rec->frame_height) : make_none();
}

// A frame notice: camera/on-frame.
int on_notice(loop::Message& msg) {
  CameraCapture* rec = find_record(msg.wparam, static_cast<uint32_t>(msg.x));
  if (!rec) return 1;
  if (rec->state.load() != kReady) return 1;
  if (Cell* face = face_of_window(rec->widget)) {
    const Cell f = *face;
    if (facet(f, FaceFacet::image).is(TYPE_NONE)) {
      const Cell image = image_of_buffer(rec);
      *facet_slot(f, FaceFacet::image) = image;
    }
  }
  rec->state.store(kIdle);
  return 1;
}

gboolean on_bus(GstBus*, GstMessage* message, gpointer data) {
  auto* rec = static_cast<CameraCapture*>(data);
  firewall([&] {
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_ERROR:
        say("This graph cannot preview");
        release_pipeline(rec);
        gtk_widget_queue_draw(rec->widget);
        break;
      case GST_MESSAGE_LATENCY:
        gst.bin_recalculate_latency(reinterpret_cast<GstBin*>(rec->pipeline));
        break;
      default:
        break;
    }
  });
  // The watch goes with the pipeline (release_pipeline).
  return TRUE;
}

}  // namespace

// ---- Interfaces --------------------------------------------------------------------------------

GtkWidget* make(const Cell&, window::View&) {
  GtkWidget* w = gtk_drawing_area_new();
  g_object_set_qdata(G_OBJECT(w), camera_quark(), w);
  input::add_face_events(w);
  g_signal_connect(w, "realize", G_CALLBACK(on_realize), nullptr);
  g_signal_connect(w, "unrealize", G_CALLBACK(on_unrealize), nullptr);
  g_signal_connect(w, "map", G_CALLBACK(on_map_change), GINT_TO_POINTER(1));
  g_signal_connect(w, "unmap", G_CALLBACK(on_map_change), nullptr);
  g_signal_connect(w, "size-allocate", G_CALLBACK(on_size_allocate), nullptr);
  g_signal_connect(w, "draw", G_CALLBACK(on_draw), nullptr);
  g_signal_connect(w, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer) { firewall([&] { close(widget); }); }),
                   nullptr);
  return w;
}

bool is_camera(GtkWidget* w) { return w && g_object_get_qdata(G_OBJECT(w), camera_quark()) == w; }

void open(GtkWidget* w, const Cell& face_in) {
  const Cell face = face_in;
  static const bool installed = (loop::set_handler(loop::kCameraFrame, &on_notice), true);
  (void)installed;
  std::vector<Device> devices;
  const bool listed = list_devices(devices);
  Cell names = block::make(static_cast<uint32_t>(devices.size()));
  for (const Device& d : devices) block::append_cell(names, str::make_from_utf8(d.name));
  *facet_slot(face, FaceFacet::data) = names;
  if (!listed) return;
  if (devices.empty()) {
    say("No video capture hardware");
    return;
  }
  CameraCapture* rec = new_record();
  rec->widget = w;
  rec->devices = std::move(devices);
  slots_of(w).camera = rec;
  // A face put into a window already shown is realized before it gets here.
  if (gtk_widget_get_realized(w)) make_video_window(rec);
  set_selected(w, face);
}

void set_selected(GtkWidget* w, const Cell& face) {
  CameraCapture* rec = record_of(w);
  if (!rec) return;
  const Cell selected = facet(face, FaceFacet::selected);
  if (selected.is(TYPE_NONE)) {
    release_pipeline(rec);
    gtk_widget_queue_draw(w);
    return;
  }
  if (!selected.is(TYPE_INTEGER)) return;
  const int32_t i = selected.int_value();
  if (i < 1 || static_cast<size_t>(i) > rec->devices.size()) {
    Cell arg = make_integer(i);
    fire(Err::access_cannot_open, &arg);
  }
  select_device(rec, i - 1);
  gtk_widget_queue_draw(w);
}

void set_image(GtkWidget* w, const Cell& face_in) {
  const Cell face = face_in;
  const Cell image = frame_image(w);
  *facet_slot(face, FaceFacet::image) = image;
}

Cell frame_image(GtkWidget* w) {
  CameraCapture* rec = record_of(w);
  // A face shown since the loop last ran is realized now, which starts its capture.
  if (rec && rec->pipeline && !rec->playing && gtk_widget_get_visible(w)) {
    GtkWidget* top = gtk_widget_get_toplevel(w);
    if (top != w && gtk_widget_get_realized(top)) gtk_widget_realize(w);
  }
  if (!rec || !rec->playing) return make_none();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(3000);
  rec->state.store(kWanted);
  while (rec->state.load() != kReady && Clock::now() < deadline) {
    // A frame larger than the buffer was dropped: grow it while the streaming thread keeps off.
    if (rec->wanted_bytes.load() > rec->capacity) {
      int expected = kWanted;
      if (rec->state.compare_exchange_strong(expected, kIdle)) {
        rec->capacity = rec->wanted_bytes.load();
        rec->buffer = std::make_unique<uint8_t[]>(rec->capacity);
        rec->state.store(kWanted);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int expected = kWanted;
  if (!rec->state.compare_exchange_strong(expected, kIdle)) {
    while (rec->state.load() == kCopying) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const Cell image = rec->state.load() == kReady ? image_of_buffer(rec) : make_none();
  rec->state.store(kIdle);
  return image;
}

void stop(GtkWidget* w) {
  if (CameraCapture* rec = record_of(w)) release_pipeline(rec);
}

}  // namespace camera

}  // namespace zem::gui::backend
