// SPDX-License-Identifier: MIT
// The rasterfx Python module's native part: numpy arrays as views of the
// library's pictures, the library's errors as Python's exceptions, and its
// calls made with the interpreter lock released and Ctrl-C heard. Everything
// else is the C++ library's (include/rasterfx), as rasterfx-cli runs it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <rasterfx/files.h>
#include <rasterfx/rasterfx.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace rasterfx::python {
namespace {

std::string Repr(const py::handle& object) { return std::string(py::repr(object)); }

// The value of an int, or of anything that stands for one (a numpy
// integer), but not of a bool; none for anything else. Values beyond 64
// bits come out as the nearest 64-bit one, out of every range checked.
std::optional<long long> IntOf(const py::handle& object) {
  if (!PyIndex_Check(object.ptr()) || PyBool_Check(object.ptr())) return std::nullopt;
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(object.ptr()));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (overflow) return overflow > 0 ? LLONG_MAX : LLONG_MIN;
  return value;
}

std::string ShapeText(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t i = 0; i < array.ndim(); ++i)
    text += (i ? ", " : "") + std::to_string(array.shape(i));
  return text + (array.ndim() == 1 ? ",)" : ")");
}

std::uint64_t mainThread = 0;

// The thread that runs the main thread's calls, made once and kept: a thread
// made for each call would cost a cheap effect more than the effect itself,
// in the thread and in the pool's state for it. A child process made by
// fork, which has no such thread, makes its own.
class CallRunner {
 public:
  static CallRunner& Get() {
    static std::mutex made;
    static CallRunner* runner = nullptr;
    const std::lock_guard<std::mutex> lock(made);
    if (!runner || runner->process_ != ::getpid()) {
      // Never destroyed: the thread waits for work until the process ends.
      runner = new CallRunner;
      std::thread([r = runner] { r->Serve(); }).detach();
    }
    return *runner;
  }

  // Hands job to the thread; the caller waits for what the job signals.
  void Start(std::function<void()> job) {
    const std::lock_guard<std::mutex> lock(mutex_);
    job_ = std::move(job);
    ready_.notify_one();
  }

 private:
  void Serve() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return static_cast<bool>(job_); });
        job = std::move(job_);
        job_ = nullptr;
      }
      job();
    }
  }

  const pid_t process_ = ::getpid();
  std::mutex mutex_;
  std::condition_variable ready_;
  std::function<void()> job_;
};

// Runs work(cancel) with the interpreter lock released. On the main thread,
// where Ctrl-C arrives, the work runs on the call runner's thread while this one
// looks for signals every 50 ms: a handler that raises (KeyboardInterrupt)
// sets *cancel, the work stops between bands, and the exception goes on
// once it has. Other threads, which no signal reaches, run the work
// themselves with no cancel flag (nullptr), so that their runs are not
// split finer for a cancel that cannot come. An exception of the work goes
// on too.
template <class Work>
void RunReleased(Work&& work) {
  std::exception_ptr failure;
  std::atomic<bool> cancel{false};
  auto guarded = [&](const std::atomic<bool>* flag) {
    try {
      work(flag);
    } catch (...) {
      failure = std::current_exception();
    }
  };
  if (PyThread_get_thread_ident() != mainThread) {
    py::gil_scoped_release release;
    guarded(nullptr);
  } else {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool interrupted = false;
    {
      py::gil_scoped_release release;
      CallRunner::Get().Start([&] {
        guarded(&cancel);
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
        finished.notify_one();
      });
      std::unique_lock<std::mutex> lock(mutex);
      while (!done) {
        if (finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) break;
        if (interrupted) continue;
        lock.unlock();
        {
          py::gil_scoped_acquire acquire;
          if (PyErr_CheckSignals() != 0) {
            interrupted = true;
            cancel = true;
          }
        }
        lock.lock();
      }
    }
    if (interrupted) throw py::error_already_set();
  }
  if (failure) std::rethrow_exception(failure);
}

// ---- Errors ------------------------------------------------------------------

// The library's error as the exception of its kind: what the caller gave
// wrong is a ValueError, a file an OSError, memory a MemoryError.
[[noreturn]] void Raise(const Status& status) {
  switch (status.code) {
    case ErrorCode::ReadFailed:
    case ErrorCode::WriteFailed:
      PyErr_SetObject(PyExc_OSError, py::str(status.reason).ptr());
      throw py::error_already_set();
    case ErrorCode::OutOfMemory:
      throw std::bad_alloc();
    case ErrorCode::Cancelled:
      PyErr_SetObject(PyExc_KeyboardInterrupt, py::str(status.reason).ptr());
      throw py::error_already_set();
    case ErrorCode::UnknownEffect:
      throw py::value_error(status.reason + " (see rasterfx.effects())");
    case ErrorCode::TextEffect:
      throw py::value_error(status.reason + ": use rasterfx.ascii(image)");
    default:
      throw py::value_error(status.reason);
  }
}

void Check(const Status& status) {
  if (!status) Raise(status);
}

// ---- Arrays ------------------------------------------------------------------

// The array an argument holds, checked to be uint8 with 3 dimensions
// (4 when batch is allowed: N images of one size) and 3 channels. The
// library checks the sizes against the limit.
py::array CheckedArray(const py::handle& object, const char* name, bool batch) {
  if (!py::isinstance<py::array>(object))
    throw py::type_error(std::string(name) + " must be a numpy array (H x W x 3, uint8), not " +
                         std::string(py::str(py::type::handle_of(object).attr("__name__"))));
  py::array array = py::reinterpret_borrow<py::array>(object);
  if (!array.dtype().is(py::dtype::of<std::uint8_t>()))
    throw py::type_error(std::string(name) + " must have dtype uint8, not " +
                         std::string(py::str(array.dtype())) +
                         " (convert it first, e.g. with .astype(numpy.uint8))");
  const bool shapeOk =
      (array.ndim() == 3 || (batch && array.ndim() == 4)) && array.shape(array.ndim() - 1) == 3;
  if (!shapeOk)
    throw py::type_error(std::string(name) + " must be an H x W x 3 array (RGB)" +
                         (batch ? " or an N x H x W x 3 batch" : "") + ", not of shape " +
                         ShapeText(array));
  const py::ssize_t h = array.shape(array.ndim() - 3), w = array.shape(array.ndim() - 2);
  if (h < 1 || w < 1 || h > INT_MAX || w > INT_MAX)
    throw py::value_error(std::string(name) + " of " + std::to_string(w) + " x " +
                          std::to_string(h) + " pixels: each side must be at least 1");
  return array;
}

// Whether the library can read the array's images where they are: channels
// next to each other (either way round), pixels and rows apart by at least
// a pixel and a row (a row may run backwards).
bool Viewable(const py::array& array) {
  const int d = static_cast<int>(array.ndim()) - 3;
  const py::ssize_t row = array.strides(d), pixel = array.strides(d + 1);
  const py::ssize_t channel = array.strides(d + 2), width = array.shape(d + 1);
  return (channel == 1 || channel == -1) && pixel >= 3 &&
         (row < 0 ? -row : row) >= pixel * (width - 1) + 3;
}

// The array itself when the library can read it as it is, else a copy.
py::array Readable(const py::array& array) {
  if (Viewable(array)) return array;
  return py::module_::import("numpy").attr("ascontiguousarray")(array);
}

// Image i of a readable array (the array itself when it has 3 dimensions).
ImageView ViewOf(const py::array& array, py::ssize_t i = 0) {
  const int d = static_cast<int>(array.ndim()) - 3;
  const py::ssize_t row = array.strides(d), channel = array.strides(d + 2);
  const auto* data =
      static_cast<const std::uint8_t*>(array.data()) + (d ? array.strides(0) * i : 0);
  ImageView view;
  view.height = static_cast<int>(array.shape(d));
  view.width = static_cast<int>(array.shape(d + 1));
  view.pixelStride = static_cast<std::size_t>(array.strides(d + 1));
  // A row running backwards is a picture stored bottom row first; a channel
  // axis running backwards one in blue-green-red order.
  if (row < 0) data += row * (view.height - 1);
  if (channel < 0) data -= 2;
  view.data = data;
  view.stride = static_cast<std::size_t>(row < 0 ? -row : row);
  view.rows = row < 0 ? RowOrder::BottomUp : RowOrder::TopDown;
  view.channels = channel < 0 ? ChannelOrder::BGR : ChannelOrder::RGB;
  return view;
}

// A new C-contiguous array of the shape, and a view of image i of it.
MutableImageView OutputView(py::array_t<std::uint8_t>& array, py::ssize_t i = 0) {
  const int d = static_cast<int>(array.ndim()) - 3;
  MutableImageView view;
  view.height = static_cast<int>(array.shape(d));
  view.width = static_cast<int>(array.shape(d + 1));
  view.stride = 3 * static_cast<std::size_t>(view.width);
  view.data = array.mutable_data() +
              static_cast<std::size_t>(i) * view.stride * static_cast<std::size_t>(view.height);
  return view;
}

// The images of an input (one, or a batch), where the library reads them,
// and the new array of their results, image after image.
struct Batch {
  py::array readable;
  py::array_t<std::uint8_t> output;
  std::vector<ImageView> in;
  std::vector<MutableImageView> out;

  explicit Batch(const py::array& input)
      : readable(Readable(input)),
        output(std::vector<py::ssize_t>(input.shape(), input.shape() + input.ndim())) {
    const py::ssize_t count = input.ndim() == 4 ? input.shape(0) : 1;
    for (py::ssize_t i = 0; i < count; ++i) {
      in.push_back(ViewOf(readable, i));
      out.push_back(OutputView(output, i));
    }
  }
};

// ---- Arguments ---------------------------------------------------------------

std::optional<std::uint32_t> CheckedSeed(const py::handle& seed) {
  if (seed.is_none()) return std::nullopt;
  const std::optional<long long> n = IntOf(seed);
  if (!n) throw py::type_error("seed is an int 0..4294967295, not " + Repr(seed));
  if (*n < 0 || *n > 0xFFFFFFFFll)
    throw py::value_error("seed must be 0..4294967295, not " + Repr(seed));
  return static_cast<std::uint32_t>(*n);
}

// limit_pixels: None (0, from memory) or a count of pixels.
std::int64_t CheckedLimit(const py::handle& limit) {
  if (limit.is_none()) return 0;
  const std::optional<long long> n = IntOf(limit);
  if (!n) throw py::type_error("limit_pixels is an int or None, not " + Repr(limit));
  if (*n < 1 || *n > kMostPixels)
    throw py::value_error("limit_pixels must be 1.." + std::to_string(kMostPixels) +
                          " (or None: from memory), not " + Repr(limit));
  return *n;
}

int CheckedThreads(const py::handle& threads) {
  if (threads.is_none()) return 0;
  const std::optional<long long> n = IntOf(threads);
  if (!n) throw py::type_error("threads is an int 1..1024 or None, not " + Repr(threads));
  if (*n < 1 || *n > 1024)
    throw py::value_error("threads must be 1..1024 (or None: every core), not " + Repr(threads));
  return static_cast<int>(*n);
}

std::optional<Color> CheckedColor(const py::handle& color) {
  if (color.is_none()) return std::nullopt;
  const std::string fault = "color is (r, g, b), each an int 0..255, not " + Repr(color);
  if (!py::isinstance<py::sequence>(color) || py::isinstance<py::str>(color))
    throw py::type_error(fault);
  const py::sequence rgb = py::reinterpret_borrow<py::sequence>(color);
  if (rgb.size() != 3) throw py::value_error(fault);
  std::uint8_t channel[3];
  for (int i = 0; i < 3; ++i) {
    const std::optional<long long> v = IntOf(rgb[i]);
    if (!v) throw py::type_error(fault);
    if (*v < 0 || *v > 255) throw py::value_error(fault);
    channel[i] = static_cast<std::uint8_t>(*v);
  }
  return Color{channel[0], channel[1], channel[2]};
}

// The effect an argument names: an id, or a label in any case (a label that
// is a number names the id, as on the command line); null when none.
const Effect* FindNamed(const py::handle& effect) {
  if (py::isinstance<py::str>(effect)) {
    const std::string name = effect.cast<std::string>();
    int id = 0;
    const char* end = name.data() + name.size();
    const auto [ptr, error] = std::from_chars(name.data(), end, id);
    if (!name.empty() && ptr == end) return error == std::errc() ? FindEffect(id) : nullptr;
    return FindEffect(name);
  }
  if (const std::optional<long long> id = IntOf(effect))
    return *id >= INT_MIN && *id <= INT_MAX ? FindEffect(static_cast<int>(*id)) : nullptr;
  throw py::type_error("an effect is a label (str) or an id (int), not " + Repr(effect));
}

// One step: an effect with its value, or a step spelt as on the command
// line ("Brightness@-20", "Brightness=235"). The library checks the rest.
Step CheckedStep(const py::handle& effect, const py::handle& value) {
  if (py::isinstance<py::str>(effect) && value.is_none()) {
    const ParsedStep parsed = ParseStep(effect.cast<std::string>());
    // An effect with a slider and no value is the library's to say.
    if (parsed.status || parsed.status.code != ErrorCode::BadValue || parsed.step.id == 0) {
      Check(parsed.status);
      return parsed.step;
    }
  }
  const Effect* found = FindNamed(effect);
  Step step;
  if (found) {
    step.id = found->id;
  } else if (py::isinstance<py::str>(effect)) {
    step.label = effect.cast<std::string>();
  } else {
    step.id = static_cast<int>(std::clamp<long long>(*IntOf(effect), INT_MIN, INT_MAX));
    if (step.id == 0) step.label = "0";
  }
  if (!value.is_none()) {
    const std::optional<long long> v = IntOf(value);
    if (!v)
      throw py::type_error("the value of '" + (found ? found->label : Repr(effect)) +
                           "' is an int 0.." + std::to_string(found ? found->maxValue : 0) +
                           ", not " + Repr(value));
    step.value = static_cast<int>(std::clamp<long long>(*v, INT_MIN, INT_MAX));
  }
  return step;
}

// A step of its own: an (effect, value) pair.
Step CheckedPair(const py::handle& item) {
  const py::sequence pair = py::reinterpret_borrow<py::sequence>(item);
  if (pair.size() != 2)
    throw py::type_error("a step is an effect or an (effect, value) pair, not " + Repr(item));
  return CheckedStep(pair[0], pair[1]);
}

// One step (effect and value, or an (effect, value) tuple) or a list of
// steps, each an effect or an (effect, value) pair.
std::vector<Step> CheckedSteps(const py::handle& effect, const py::handle& value) {
  const bool list = py::isinstance<py::list>(effect);
  if ((list || py::isinstance<py::tuple>(effect)) && !value.is_none())
    throw py::type_error("with a list of steps, each step carries its value: [(effect, value)]");
  if (py::isinstance<py::tuple>(effect)) return {CheckedPair(effect)};
  if (!list) return {CheckedStep(effect, value)};
  std::vector<Step> steps;
  for (const py::handle item : effect) {
    if (py::isinstance<py::tuple>(item) || py::isinstance<py::list>(item)) {
      steps.push_back(CheckedPair(item));
    } else {
      steps.push_back(CheckedStep(item, py::none()));
    }
  }
  if (steps.empty()) throw py::value_error("the list of steps is empty");
  return steps;
}

// The first step that blends in a second picture, or null.
const Effect* BlendOf(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    const Effect* effect = step.id ? FindEffect(step.id) : FindEffect(step.label);
    if (effect && effect->takesSecond) return effect;
  }
  return nullptr;
}

// A path (str, bytes or os.PathLike) as the file system's bytes.
std::string PathText(const py::handle& path) {
  return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

// ---- Calls -------------------------------------------------------------------

py::list Effects() {
  py::list rows;
  for (const Effect& effect : rasterfx::Effects()) {
    py::dict item;
    item["id"] = effect.id;
    item["menu"] = effect.menu;
    item["label"] = effect.label;
    if (effect.HasParameter()) {
      item["parameter"] = effect.parameter;
      item["range"] = py::make_tuple(0, effect.maxValue);
      item["shows"] = py::make_tuple(effect.lowLabel, effect.highLabel);
    } else {
      item["parameter"] = py::none();
      item["range"] = py::none();
      item["shows"] = py::none();
    }
    py::list takes;
    if (effect.takesColor) takes.append("color");
    if (effect.takesSecond) takes.append("second picture");
    if (effect.takesRandom) takes.append("random");
    item["takes"] = takes;
    item["text"] = effect.givesText;
    rows.append(item);
  }
  return rows;
}

// The slider position of an effect whose label shows value.
int PositionOf(const py::handle& effect, const py::handle& shown) {
  const Effect* found = FindNamed(effect);
  if (!found) Raise({ErrorCode::UnknownEffect, "unknown effect " + Repr(effect)});
  if (!found->HasParameter() || found->givesText)
    throw py::value_error("'" + found->label + "' takes no value");
  double value = 0;
  if (const std::optional<long long> n = IntOf(shown)) {
    value = static_cast<double>(*n);
  } else if (PyFloat_Check(shown.ptr())) {
    value = PyFloat_AsDouble(shown.ptr());
  } else {
    throw py::type_error("shown is the number '" + found->label + "' shows (" + found->lowLabel +
                         ".." + found->highLabel + "), not " + Repr(shown));
  }
  const ShownPosition position = PositionShowing(*found, value);
  Check(position.status);
  return position.position;
}

// run(in, out, options) on the images of input with the interpreter lock
// released and Ctrl-C heard; their results in a new array.
template <class Run>
py::array RunOn(const py::array& input, const Options& options, Run&& run) {
  Batch batch(input);
  Status status;
  RunReleased([&](const std::atomic<bool>* cancel) {
    Options each = options;
    each.cancel = cancel;
    status = run(std::span<const ImageView>(batch.in), std::span<const MutableImageView>(batch.out),
                 each);
  });
  Check(status);
  return batch.output;
}

// A recipe as Python holds it (rasterfx.Recipe).
struct PyRecipe {
  Recipe recipe;
};

PyRecipe RecipeFromText(const std::string& text) {
  RecipeRead read = ParseRecipe(text);
  if (!read.status) throw py::value_error("recipe: " + read.status.reason);
  return {std::move(read.recipe)};
}

py::array ApplyRecipe(const py::array& input, const Recipe& recipe, const py::handle& seed,
                      const py::handle& threads, const py::handle& limitPixels) {
  Options options;
  options.seed = CheckedSeed(seed);
  options.threads = CheckedThreads(threads);
  options.limitPixels = CheckedLimit(limitPixels);
  LoadOptions reading;
  reading.limitPixels = options.limitPixels;
  return RunOn(input, options,
               [&](std::span<const ImageView> in, std::span<const MutableImageView> out,
                   const Options& run) {
                 Status status;
                 for (std::size_t i = 0; i < in.size() && status; ++i)
                   status = Apply(in[i], out[i], recipe, run, reading);
                 return status;
               });
}

py::array Apply(const py::handle& image, const py::handle& effect, const py::handle& value,
                const py::handle& color, const py::handle& second, const py::handle& seed,
                const py::handle& threads, const py::handle& limitPixels) {
  const py::array input = CheckedArray(image, "image", true);
  if (py::isinstance<PyRecipe>(effect))
    return ApplyRecipe(input, effect.cast<const PyRecipe&>().recipe, seed, threads, limitPixels);
  std::vector<Step> steps = CheckedSteps(effect, value);
  Options options;
  options.limitPixels = CheckedLimit(limitPixels);
  options.seed = CheckedSeed(seed);
  options.threads = CheckedThreads(threads);
  const std::optional<Color> checkedColor = CheckedColor(color);
  py::array secondArray;
  if (const Effect* blend = BlendOf(steps)) {
    if (second.is_none())
      throw py::value_error("'" + blend->label + "' needs a second picture: second=array");
    secondArray = Readable(CheckedArray(second, "second", false));
  } else if (!second.is_none()) {
    throw py::value_error("second is for the effects that take a second picture");
  }
  for (Step& step : steps) {
    step.color = checkedColor;
    if (secondArray) step.second = ViewOf(secondArray);
  }
  return RunOn(input, options,
               [&](std::span<const ImageView> in, std::span<const MutableImageView> out,
                   const Options& run) {
                 return in.size() == 1 ? rasterfx::Apply(in[0], out[0], steps, run)
                                       : ApplyEach(in, out, steps, run);
               });
}

std::string Ascii(const py::handle& image) {
  const py::array input = Readable(CheckedArray(image, "image", false));
  const ImageView view = ViewOf(input);
  Text text;
  RunReleased([&](const std::atomic<bool>* cancel) {
    Options options;
    options.cancel = cancel;
    text = rasterfx::Ascii(view, options);
  });
  Check(text.status);
  // Lines end as text files end here, with a line feed alone, as the CLI's.
  std::erase(text.text, '\r');
  return text.text;
}

// What a file holds beside its pixels, as load(metadata=True) gives it.
py::dict MetadataDict(const Metadata& metadata) {
  auto bytesOrNone = [](const std::vector<std::uint8_t>& data) -> py::object {
    if (data.empty()) return py::none();
    return py::bytes(reinterpret_cast<const char*>(data.data()), data.size());
  };
  py::dict dict;
  dict["icc"] = bytesOrNone(metadata.icc);
  dict["exif"] = bytesOrNone(metadata.exif);
  dict["dpi"] = metadata.xDpi > 0 || metadata.yDpi > 0
                    ? py::object(py::make_tuple(metadata.xDpi, metadata.yDpi))
                    : py::object(py::none());
  dict["orientation"] = metadata.orientation;
  return dict;
}

// The same read back for save(metadata=...): icc and exif bytes, dpi a
// pair of numbers; keys not given are left out of the file.
Metadata MetadataOf(const py::handle& object) {
  Metadata metadata;
  if (!py::isinstance<py::dict>(object))
    throw py::type_error("metadata is a dict as load(..., metadata=True) gives it, not " +
                         Repr(object));
  const py::dict dict = py::reinterpret_borrow<py::dict>(object);
  auto bytesOf = [&](const char* key, std::vector<std::uint8_t>& out) {
    if (!dict.contains(key) || dict[key].is_none()) return;
    if (!py::isinstance<py::bytes>(dict[key]))
      throw py::type_error(std::string("metadata['") + key + "'] is bytes or None, not " +
                           Repr(dict[key]));
    const std::string data = dict[key].cast<std::string>();
    out.assign(data.begin(), data.end());
  };
  bytesOf("icc", metadata.icc);
  bytesOf("exif", metadata.exif);
  if (dict.contains("dpi") && !dict["dpi"].is_none()) {
    const std::string fault = "metadata['dpi'] is (x, y) pixels an inch, not " + Repr(dict["dpi"]);
    try {
      const auto dpi = dict["dpi"].cast<std::pair<double, double>>();
      metadata.xDpi = dpi.first;
      metadata.yDpi = dpi.second;
    } catch (const py::cast_error&) {
      throw py::type_error(fault);
    }
    if (!(metadata.xDpi > 0 && metadata.yDpi > 0 && metadata.xDpi < 1e6 && metadata.yDpi < 1e6))
      throw py::value_error(fault);
  }
  return metadata;
}

// A picture file from a path or from its bytes; the array, and with
// withMetadata a (array, metadata) pair.
py::object Load(const py::handle& pathObject, const py::handle& data, bool autorotate, bool lenient,
                bool withMetadata, const py::handle& limitPixels) {
  LoadOptions options;
  options.limitPixels = CheckedLimit(limitPixels);
  options.autorotate = autorotate;
  options.lenient = lenient;
  Loaded loaded;
  std::string path = "<bytes>";
  if (!pathObject.is_none()) {
    path = PathText(pathObject);
    py::gil_scoped_release release;
    loaded = rasterfx::Load(path, options);
  } else {
    const py::bytes bytes = py::reinterpret_borrow<py::bytes>(data);
    char* start = nullptr;
    py::ssize_t size = 0;
    PyBytes_AsStringAndSize(bytes.ptr(), &start, &size);
    const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(start),
                                             static_cast<std::size_t>(size));
    py::gil_scoped_release release;
    loaded = rasterfx::Load(view, options);
    if (!loaded.status) loaded.status.reason = path + ": " + loaded.status.reason;
  }
  Check(loaded.status);
  const Image& image = loaded.image;
  if (!image.Warning().empty() &&
      PyErr_WarnEx(PyExc_RuntimeWarning,
                   (path + ": " + image.Warning() + " (taken as far as it decodes)").c_str(),
                   2) < 0)
    throw py::error_already_set();
  if (!image.Notice().empty() &&
      PyErr_WarnEx(PyExc_RuntimeWarning, (path + ": " + image.Notice()).c_str(), 1) < 0)
    throw py::error_already_set();
  py::array_t<std::uint8_t> output(
      {py::ssize_t{image.Height()}, py::ssize_t{image.Width()}, py::ssize_t{3}});
  const MutableImageView out = OutputView(output);
  Status copied;
  {
    py::gil_scoped_release release;
    copied = Copy(image.View(), out);
  }
  Check(copied);
  if (withMetadata) return py::make_tuple(output, MetadataDict(image.GetMetadata()));
  return output;
}

// save's and a batch's writing options (format, quality, lossless,
// compression, subsampling), the library to check them against the format.
SaveOptions CheckedSaving(const py::handle& format, const py::handle& quality, bool lossless,
                          const py::handle& compression, const py::handle& subsampling) {
  SaveOptions saving;
  const std::optional<Format> chosen =
      py::isinstance<py::str>(format) ? FormatFromName(format.cast<std::string>()) : std::nullopt;
  if (!chosen)
    throw py::value_error("format is bmp, png, jpg, tif, webp, avif or jxl, not " + Repr(format));
  saving.format = chosen;
  if (!quality.is_none()) {
    const std::optional<long long> q = IntOf(quality);
    if (!q) throw py::type_error("quality is an int 1..100, not " + Repr(quality));
    saving.quality = static_cast<int>(std::clamp<long long>(*q, INT_MIN, INT_MAX));
  }
  saving.lossless = lossless;
  if (!compression.is_none()) saving.compression = py::str(compression).cast<std::string>();
  if (!subsampling.is_none()) {
    if (!py::isinstance<py::str>(subsampling))
      throw py::type_error("subsampling is '4:2:0', '4:2:2' or '4:4:4', not " + Repr(subsampling));
    saving.subsampling = subsampling.cast<std::string>();
  }
  Check(CheckSaveOptions(*chosen, saving));
  return saving;
}

// Writes image to path in format, or returns its bytes when path is None.
// Ctrl-C during the encoding leaves no file (KeyboardInterrupt once the
// encoder is done).
py::object Save(const py::handle& image, const py::handle& pathObject, const py::handle& format,
                const py::handle& quality, bool lossless, const py::handle& compression,
                const py::handle& metadataObject, bool grey, const py::handle& subsampling) {
  const py::array input = Readable(CheckedArray(image, "image", false));
  SaveOptions saving = CheckedSaving(format, quality, lossless, compression, subsampling);
  Metadata metadata;
  if (!metadataObject.is_none()) {
    metadata = MetadataOf(metadataObject);
    saving.metadata = &metadata;
  }
  saving.greyWhenGrey = grey;
  const ImageView view = ViewOf(input);
  if (pathObject.is_none()) {
    Encoded encoded;
    RunReleased([&](const std::atomic<bool>*) { encoded = Encode(view, saving); });
    Check(encoded.status);
    return py::bytes(reinterpret_cast<const char*>(encoded.bytes.data()), encoded.bytes.size());
  }
  const std::string path = PathText(pathObject);
  Status status;
  RunReleased([&](const std::atomic<bool>* cancel) {
    SaveOptions run = saving;
    run.cancel = cancel;
    status = rasterfx::Save(view, path, run);
  });
  Check(status);
  return py::none();
}

// What every file of a batch gets, from the settings dict of
// rasterfx.dask: steps (or a recipe), seed, color, second, format, quality,
// lossless, compression, subsampling, strip, lenient and limit_pixels.
BatchSettings CheckedBatch(const py::dict& settings) {
  auto get = [&](const char* key) -> py::object {
    return settings.contains(key) ? py::object(settings[key]) : py::object(py::none());
  };
  BatchSettings batch;
  const py::object steps = get("steps");
  if (py::isinstance<PyRecipe>(steps)) {
    if (!get("color").is_none() || !get("second").is_none())
      throw py::type_error(
          "a recipe carries its colors and second pictures: no color or second with it");
    batch.recipe = steps.cast<const PyRecipe&>().recipe;
  } else {
    batch.steps = CheckedSteps(steps, py::none());
  }
  batch.seed = CheckedSeed(get("seed"));
  batch.color = CheckedColor(get("color"));
  if (!get("second").is_none()) batch.second = PathText(get("second"));
  if (const Effect* blend = BlendOf(batch.steps); blend && batch.second.empty())
    throw py::value_error("'" + blend->label + "' needs a second picture: second=path");
  batch.reading.lenient = py::bool_(get("lenient"));
  batch.reading.limitPixels = CheckedLimit(get("limit_pixels"));
  const py::object format = get("format");
  batch.saving = CheckedSaving(format.is_none() ? py::str("png") : format, get("quality"),
                               py::bool_(get("lossless")), get("compression"), get("subsampling"));
  batch.saving.strip = py::bool_(get("strip"));
  Check(CheckBatch(batch));
  return batch;
}

// The outputs of a batch, named and checked as rasterfx-cli batch names and
// checks them before any work.
std::vector<std::string> PlanFiles(const std::vector<py::object>& fileObjects,
                                   const py::handle& dirObject, const py::dict& settings) {
  const BatchSettings batch = CheckedBatch(settings);
  std::vector<std::string> files;
  for (const py::object& file : fileObjects) files.push_back(PathText(file));
  BatchPlan plan = PlanBatch(files, PathText(dirObject), *batch.saving.format);
  Check(plan.status);
  return std::move(plan.outputs);
}

// One file of a batch, as rasterfx-cli batch does it. Raises OSError with
// the reason for a file that cannot be read or written; gives the seed the
// file ran with and the warning of a file taken leniently, or None.
py::tuple ProcessOneFile(const py::handle& inputObject, const py::handle& outputObject,
                         const py::dict& settings, const py::handle& threads) {
  const BatchSettings batch = CheckedBatch(settings);
  Options options;
  options.threads = CheckedThreads(threads);
  const std::string input = PathText(inputObject), output = PathText(outputObject);
  FileDone done;
  RunReleased([&](const std::atomic<bool>* cancel) {
    Options run = options;
    run.cancel = cancel;
    done = ProcessFile(input, output, batch, run);
  });
  Check(done.status);
  const py::object warned = done.warning.empty()
                                ? py::object(py::none())
                                : py::object(py::str(input + ": warning: " + done.warning +
                                                     " (taken as far as it decodes: lenient)"));
  return py::make_tuple(done.seed, warned);
}

// The cap of the scratch store, checked.
void SetScratchLimitChecked(const py::handle& bytes) {
  const std::optional<long long> n = IntOf(bytes);
  if (!n) throw py::type_error("the limit is an int of bytes, not " + Repr(bytes));
  if (*n < 0) throw py::value_error("the limit must be 0 or more bytes, not " + Repr(bytes));
  SetScratchLimit(static_cast<std::size_t>(*n));
}

// A recipe file, its second pictures named relative to it made absolute.
PyRecipe LoadRecipeFile(const py::handle& pathObject) {
  RecipeRead read = LoadRecipe(PathText(pathObject));
  Check(read.status);
  return {std::move(read.recipe)};
}

}  // namespace
}  // namespace rasterfx::python

PYBIND11_MODULE(_rasterfx, m) {
  using namespace rasterfx::python;
  using rasterfx::Recipe;
  // The public functions are those of the package (rasterfx/__init__.py),
  // which check their keywords and convert arrays in Python, so that a
  // wrong call reads as Python's own messages; these are what they call.
  mainThread =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<std::uint64_t>();

  m.attr("version") = RFX_MODULE_VERSION;
  // Recipe is public as it is (rasterfx.Recipe); instances come from
  // rasterfx.load_recipe and pickle as their text.
  py::class_<PyRecipe>(m, "Recipe", R"(A recipe: steps saved by the window's "Save Recipe..."
or written by hand, as rasterfx.load_recipe(path) reads them.
rasterfx.apply(image, recipe) replays it; rasterfx.dask.process_files takes
it as its steps. len(recipe) is its number of steps, recipe.steps their
dicts, str(recipe) its text, with the second pictures' files made
absolute; it pickles as that text.)")
      .def("__str__", [](const PyRecipe& recipe) { return recipe.recipe.Text(); })
      .def("__repr__",
           [](const PyRecipe& recipe) {
             return "<rasterfx.Recipe of " + std::to_string(recipe.recipe.Steps().size()) +
                    " steps>";
           })
      .def("__len__", [](const PyRecipe& recipe) { return recipe.recipe.Steps().size(); })
      .def_property_readonly(
          "steps",
          [](const PyRecipe& recipe) {
            py::list steps;
            for (const Recipe::StepInfo& step : recipe.recipe.Steps()) {
              py::dict item;
              item["effect"] = step.effect;
              item["value"] = step.value ? py::cast(*step.value) : py::none();
              item["color"] = py::make_tuple(step.color.r, step.color.g, step.color.b);
              item["seed"] = step.seed ? py::cast(*step.seed) : py::none();
              item["second"] = step.second.empty() ? py::none() : py::cast(step.second);
              steps.append(item);
            }
            return steps;
          },
          R"(The steps, one dict each: effect (its label), value (the slider
position, or None), color (r, g, b), seed (or None) and second (the second
picture's absolute path, or None).)")
      .def(py::pickle([](const PyRecipe& recipe) { return recipe.recipe.Text(); },
                      [](const std::string& text) { return RecipeFromText(text); }))
      .attr("__module__") = "rasterfx";
  m.def("effects", &Effects);
  m.def("apply", &Apply);
  m.def("position", &PositionOf);
  m.def("ascii", &Ascii);
  m.def("load", &Load);
  m.def("save", &Save);
  m.def("plan_batch", &PlanFiles);
  m.def("process_file", &ProcessOneFile);
  m.def("load_recipe", &LoadRecipeFile);
  m.def("scratch_limit", &rasterfx::ScratchLimit);
  m.def("set_scratch_limit", &SetScratchLimitChecked);
}
