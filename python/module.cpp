// SPDX-License-Identifier: MIT
// The rasterfx Python module's native part: the catalogue, steps on numpy
// arrays, text art, and picture files, all through the same code as
// rasterfx-cli. Arrays are H x W x 3 uint8 in RGB order, top row first; the
// pictures the effects run on are bottom row first, blue-green-red, so each
// array is copied once into a picture and each result once out of one.
#include <dlfcn.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/recipe.h"
#include "catalogue/step.h"
#include "cli/arguments.h"
#include "core/picture.h"
#include "core/pixel.h"
#include "core/random.h"
#include "core/run.h"
#include "core/scratch.h"
#include "files/codec_module.h"
#include "files/load_picture.h"
#include "files/save_format.h"
#include "files/save_picture.h"
#include "files/whole_file.h"

namespace py = pybind11;

namespace rfx::python {
namespace {

// Where an H x W x 3 uint8 array's bytes are: any strides, negative ones
// too. Read with the interpreter lock released.
struct ImageView {
  const std::uint8_t* data = nullptr;
  int height = 0, width = 0;
  py::ssize_t row = 0, pixel = 0, channel = 0;  // strides in bytes
};

// Rows per band when copying: about 64K pixels, so that small pictures stay
// on one thread.
int CopyGrain(int width) { return std::max(1, 65536 / std::max(width, 1)); }

template <class Rows>
void ForRows(int height, int width, Rows&& rows) {
  tbb::parallel_for(tbb::blocked_range<int>(0, height, CopyGrain(width)),
                    [&](const tbb::blocked_range<int>& r) {
                      for (int y = r.begin(); y != r.end(); ++y) rows(y);
                    });
}

// The view's pixels into picture, whose size it already has.
void CopyIn(const ImageView& view, Picture& picture) {
  const int w = view.width, h = view.height;
  ForRows(h, w, [&](int y) {
    const std::uint8_t* src = view.data + view.row * y;
    std::uint8_t* dst = picture.pixels.Row(h - 1 - y);
    if (view.pixel == 3 && view.channel == 1) {
      SwapRedAndBlue(src, dst, w);
      return;
    }
    if (view.pixel == 3 && view.channel == -1) {  // a BGR row read as RGB
      std::memcpy(dst, src - 2, static_cast<std::size_t>(w) * 3);
      return;
    }
    for (int x = 0; x < w; ++x, src += view.pixel, dst += 3) {
      dst[0] = src[2 * view.channel];
      dst[1] = src[view.channel];
      dst[2] = src[0];
    }
  });
}

// The picture's pixels into a C-contiguous H x W x 3 RGB array.
void CopyOut(const Picture& picture, std::uint8_t* out) {
  const int w = picture.Width(), h = picture.Height();
  ForRows(h, w, [&](int y) {
    SwapRedAndBlue(picture.pixels.Row(h - 1 - y), out + static_cast<std::size_t>(y) * w * 3, w);
  });
}

// The view's pixels in a picture from the process's scratch store (given
// back with GiveScratch once done with).
Picture PictureOf(const ImageView& view) {
  Picture picture = TakeScratch(view.width, view.height);
  CopyIn(view, picture);
  return picture;
}

py::array_t<std::uint8_t> NewImages(std::vector<py::ssize_t> shape) {
  return py::array_t<std::uint8_t>(std::move(shape));
}

std::string ShapeText(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t i = 0; i < array.ndim(); ++i)
    text += (i ? ", " : "") + std::to_string(array.shape(i));
  return text + (array.ndim() == 1 ? ",)" : ")");
}

// The array an argument holds, checked to be uint8 with 3 dimensions
// (4 when batch is allowed: N images of one size) and 3 channels.
py::array CheckedArray(const py::handle& object, const char* name, bool batch,
                       std::int64_t limitPixels = 0) {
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
  const std::int64_t most = PixelLimit(limitPixels);
  if (h < 1 || w < 1 || h > INT_MAX / 4 || w > INT_MAX / 4 || h * w > most)
    throw py::value_error(std::string(name) + " of " + std::to_string(w) + " x " +
                          std::to_string(h) + " pixels: each side must be at least 1, and " +
                          "the whole at most " + std::to_string(most) + " pixels (limit_pixels)");
  return array;
}

// Image i of a checked array (the array itself when it has 3 dimensions).
ImageView ViewOf(const py::array& array, py::ssize_t i = 0) {
  const int d = static_cast<int>(array.ndim()) - 3;
  ImageView view;
  view.data = static_cast<const std::uint8_t*>(array.data()) + (d ? array.strides(0) * i : 0);
  view.height = static_cast<int>(array.shape(d));
  view.width = static_cast<int>(array.shape(d + 1));
  view.row = array.strides(d);
  view.pixel = array.strides(d + 1);
  view.channel = array.strides(d + 2);
  return view;
}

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

// An effect by id, or by label in any case (a label that is a number names
// the id, as on the command line).
const EffectRow& FindRow(const py::handle& effect) {
  const EffectRow* row = nullptr;
  if (py::isinstance<py::str>(effect)) {
    const std::string name = effect.cast<std::string>();
    int id = 0;
    const char* end = name.data() + name.size();
    const auto [ptr, error] = std::from_chars(name.data(), end, id);
    const bool number = !name.empty() && ptr == end;
    row = number ? (error == std::errc() ? FindEffect(id) : nullptr) : FindEffectByLabel(name);
  } else if (const std::optional<long long> id = IntOf(effect)) {
    if (*id >= INT_MIN && *id <= INT_MAX) row = FindEffect(static_cast<int>(*id));
  } else {
    throw py::type_error("an effect is a label (str) or an id (int), not " + Repr(effect));
  }
  if (!row) throw py::value_error("unknown effect " + Repr(effect) + " (see rasterfx.effects())");
  return *row;
}

struct Step {
  const EffectRow* row;
  int slider;
};

// A step spelt as on the command line: "Brightness@-20" (the value the
// window shows) or "Brightness=235" (the slider position); none for any
// other effect.
std::optional<Step> SpeltStep(const py::handle& effect) {
  if (!py::isinstance<py::str>(effect)) return std::nullopt;
  const std::string text = effect.cast<std::string>();
  const std::size_t sign = text.find_last_of("=@");
  if (sign == std::string::npos) return std::nullopt;
  const EffectRow& row = FindRow(py::str(text.substr(0, sign)));
  const std::string label = row.label, value = text.substr(sign + 1);
  if (!row.HasSlider() || row.kind == RunKind::Ascii)
    throw py::value_error("'" + label + "' takes no value");
  if (text[sign] == '@') {
    const ShownPosition found = PositionShowing(row, value);
    if (!found.position) throw py::value_error(found.why);
    return Step{&row, *found.position};
  }
  int s = -1;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), s);
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || s < 0 ||
      s > row.sliderMax)
    throw py::value_error("the slider position of '" + label + "' must be 0.." +
                          std::to_string(row.sliderMax) + ", not '" + value + "'");
  return Step{&row, s};
}

Step CheckedStep(const py::handle& effect, const py::handle& value) {
  if (value.is_none())
    if (const std::optional<Step> spelt = SpeltStep(effect)) return *spelt;
  const EffectRow& row = FindRow(effect);
  const std::string label = row.label;
  if (row.kind == RunKind::Ascii)
    throw py::value_error("'" + label + "' gives text: use rasterfx.ascii(image)");
  if (!row.HasSlider()) {
    if (!value.is_none()) throw py::value_error("'" + label + "' takes no value");
    return {&row, 0};
  }
  const std::string range = "0.." + std::to_string(row.sliderMax);
  if (value.is_none())
    throw py::value_error("'" + label + "' needs a value " + range + " (its " + row.sliderName +
                          ")");
  const std::optional<long long> s = IntOf(value);
  if (!s)
    throw py::type_error("the value of '" + label + "' is an int " + range + ", not " +
                         Repr(value));
  if (*s < 0 || *s > row.sliderMax)
    throw py::value_error("the value of '" + label + "' must be " + range + ", not " + Repr(value));
  return {&row, static_cast<int>(*s)};
}

// The slider position of an effect whose label shows value.
int PositionOf(const py::handle& effect, const py::handle& shown) {
  const EffectRow& row = FindRow(effect);
  const std::string label = row.label;
  if (!row.HasSlider() || row.kind == RunKind::Ascii)
    throw py::value_error("'" + label + "' takes no value");
  double value = 0;
  if (const std::optional<long long> n = IntOf(shown)) {
    value = static_cast<double>(*n);
  } else if (PyFloat_Check(shown.ptr())) {
    value = PyFloat_AsDouble(shown.ptr());
  } else {
    throw py::type_error("shown is the number '" + label + "' shows (" + row.valueLabel(0) + ".." +
                         row.valueLabel(row.sliderMax) + "), not " + Repr(shown));
  }
  const ShownPosition found = PositionShowing(row, value);
  if (!found.position) throw py::value_error(found.why);
  return *found.position;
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

PackedColor CheckedColor(const py::handle& color) {
  if (color.is_none()) return 0;
  const std::string fault = "color is (r, g, b), each an int 0..255, not " + Repr(color);
  if (!py::isinstance<py::sequence>(color) || py::isinstance<py::str>(color))
    throw py::type_error(fault);
  const py::sequence rgb = py::reinterpret_borrow<py::sequence>(color);
  if (rgb.size() != 3) throw py::value_error(fault);
  int channel[3];
  for (int i = 0; i < 3; ++i) {
    const std::optional<long long> v = IntOf(rgb[i]);
    if (!v) throw py::type_error(fault);
    if (*v < 0 || *v > 255) throw py::value_error(fault);
    channel[i] = static_cast<int>(*v);
  }
  return PackColor(channel[0], channel[1], channel[2]);
}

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
  if (*n < 1 || *n > kMostPixelsEver)
    throw py::value_error("limit_pixels must be 1.." + std::to_string(kMostPixelsEver) +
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

// The steps on picture, each on the result of the one before and each
// starting from seed, as rasterfx-cli runs them. False once cancelled.
bool RunSteps(const std::vector<Step>& steps, Picture& picture, Picture& spare, PackedColor color,
              const Picture* second, std::uint32_t seed, const std::atomic<bool>* cancel) {
  for (const Step& step : steps) {
    RunSettings settings;
    settings.seed = seed;
    settings.cancel = cancel;
    RunContext run(std::move(settings));
    const StepOutcome outcome =
        ApplyStep({step.row, step.slider, color, second}, picture, spare, run);
    if (outcome.status == StepStatus::Cancelled) return false;
    std::swap(picture, spare);
  }
  return true;
}

// The images of an input (one, or a batch) and the new array of their
// results, image after image.
struct Outputs {
  py::ssize_t count;
  py::array_t<std::uint8_t> array;
  std::uint8_t* out;
  std::size_t imageBytes;
  std::vector<ImageView> views;
};

Outputs OutputsFor(const py::array& input) {
  const py::ssize_t count = input.ndim() == 4 ? input.shape(0) : 1;
  std::vector<py::ssize_t> shape(input.shape(), input.shape() + input.ndim());
  Outputs outputs{count,
                  NewImages(shape),
                  nullptr,
                  static_cast<std::size_t>(shape[shape.size() - 3]) *
                      static_cast<std::size_t>(shape[shape.size() - 2]) * 3,
                  {}};
  outputs.out = outputs.array.mutable_data();
  for (py::ssize_t i = 0; i < count; ++i) outputs.views.push_back(ViewOf(input, i));
  return outputs;
}

[[noreturn]] void RaiseOSError(const std::string& path, const std::string& why);

// A recipe (load_recipe) as Python holds it: its steps, with the second
// pictures' files made absolute, so that it means the same on every host
// and pickles as its text.
struct PyRecipe {
  Recipe recipe;
  std::string text;
};

PyRecipe RecipeFromText(const std::string& text, const std::string& folder) {
  std::string why;
  std::optional<Recipe> recipe = ParseRecipe(text, folder, &why);
  if (!recipe) throw py::value_error("recipe: " + why);
  std::optional<std::string> normal = RecipeText(*recipe, &why);
  if (!normal) throw py::value_error("recipe: " + why);
  return {std::move(*recipe), std::move(*normal)};
}

// A recipe's steps on one picture, its second pictures read from their
// files; false once cancelled. A second picture that cannot be read is an
// OSError (raised by the caller from failure).
bool ReplaySteps(const Recipe& recipe, Picture& picture, Picture& spare,
                 std::optional<std::uint32_t> seed, const LoadOptions& reading,
                 const std::atomic<bool>* cancel, std::string& failure) {
  ReplayOptions options;
  options.seed = seed;
  options.cancel = cancel;
  options.readSecond = [&reading](const std::string& path, std::string* why) {
    std::optional<LoadedPicture> loaded = LoadPicture(path, reading, why);
    return loaded ? std::optional<Picture>(std::move(loaded->picture)) : std::nullopt;
  };
  std::string why;
  const ReplayStatus status = ReplayRecipe(recipe, picture, spare, options, &why);
  if (status == ReplayStatus::Failed) failure = why;
  return status == ReplayStatus::Done;
}

py::array ApplyRecipe(const py::handle& image, const PyRecipe& recipe, const py::handle& value,
                      const py::handle& color, const py::handle& second, const py::handle& seed,
                      const py::handle& threads, const py::handle& limitPixels) {
  if (!value.is_none() || !color.is_none() || !second.is_none())
    throw py::type_error(
        "a recipe carries its values, colors and second pictures: no value, color or second");
  LoadOptions reading;
  reading.limitPixels = CheckedLimit(limitPixels);
  const py::array input = CheckedArray(image, "image", true, reading.limitPixels);
  const std::optional<std::uint32_t> checkedSeed = CheckedSeed(seed);
  const int threadCount = CheckedThreads(threads);
  Outputs outputs = OutputsFor(input);
  std::string failure;
  RunReleased([&](const std::atomic<bool>* cancel) {
    WithThreads(threadCount, [&] {
      for (py::ssize_t i = 0; i < outputs.count && failure.empty(); ++i) {
        const ImageView& view = outputs.views[static_cast<std::size_t>(i)];
        Picture picture = PictureOf(view);
        ScratchPicture spare(view.width, view.height);
        // The steps with a seed of their own keep it; without one, the
        // others draw a fresh seed for each image.
        const std::uint32_t runSeed = checkedSeed ? *checkedSeed : crt::FreshSeed();
        const bool done =
            ReplaySteps(recipe.recipe, picture, *spare, runSeed, reading, cancel, failure);
        if (done) CopyOut(picture, outputs.out + outputs.imageBytes * static_cast<std::size_t>(i));
        GiveScratch(std::move(picture));
        if (!done) return;
      }
    });
  });
  if (!failure.empty()) {
    PyErr_SetObject(PyExc_OSError, py::str(failure).ptr());
    throw py::error_already_set();
  }
  return outputs.array;
}

py::array Apply(const py::handle& image, const py::handle& effect, const py::handle& value,
                const py::handle& color, const py::handle& second, const py::handle& seed,
                const py::handle& threads, const py::handle& limitPixels) {
  if (py::isinstance<PyRecipe>(effect))
    return ApplyRecipe(image, effect.cast<const PyRecipe&>(), value, color, second, seed, threads,
                       limitPixels);
  const std::vector<Step> steps = CheckedSteps(effect, value);
  const std::int64_t limit = CheckedLimit(limitPixels);
  const py::array input = CheckedArray(image, "image", true, limit);
  const PackedColor packed = CheckedColor(color);
  const std::optional<std::uint32_t> checkedSeed = CheckedSeed(seed);
  const int threadCount = CheckedThreads(threads);
  const EffectRow* blend = nullptr;
  for (const Step& step : steps)
    if (step.row->kind == RunKind::Blend) blend = step.row;
  py::array secondArray;
  if (blend) {
    if (second.is_none())
      throw py::value_error("'" + std::string(blend->label) +
                            "' needs a second picture: second=array");
    secondArray = CheckedArray(second, "second", false, limit);
  } else if (!second.is_none()) {
    throw py::value_error("second is for the effects that take a second picture");
  }

  Outputs outputs = OutputsFor(input);
  const py::ssize_t count = outputs.count;
  py::array_t<std::uint8_t>& output = outputs.array;
  std::uint8_t* out = outputs.out;
  const std::size_t imageBytes = outputs.imageBytes;
  const std::vector<ImageView>& views = outputs.views;
  const ImageView secondView = blend ? ViewOf(secondArray) : ImageView{};

  RunReleased([&](const std::atomic<bool>* cancel) {
    WithThreads(threadCount, [&] {
      std::optional<Picture> secondPicture =
          blend ? std::optional<Picture>(PictureOf(secondView)) : std::nullopt;
      const Picture* secondPtr = secondPicture ? &*secondPicture : nullptr;
      auto runImage = [&](py::ssize_t i) {
        const ImageView& view = views[static_cast<std::size_t>(i)];
        Picture picture = PictureOf(view);
        Picture spare = TakeScratch(view.width, view.height);
        // Without a seed each image draws its own.
        const std::uint32_t runSeed = checkedSeed ? *checkedSeed : crt::FreshSeed();
        if (RunSteps(steps, picture, spare, packed, secondPtr, runSeed, cancel))
          CopyOut(picture, out + imageBytes * static_cast<std::size_t>(i));
        GiveScratch(std::move(picture));
        GiveScratch(std::move(spare));
      };
      if (count == 1) {
        runImage(0);
      } else {
        // Each image is a run of its own.
        tbb::parallel_for(py::ssize_t{0}, count, [&](py::ssize_t i) {
          if (!cancel || !*cancel) runImage(i);
        });
      }
      if (secondPicture) GiveScratch(std::move(*secondPicture));
    });
  });
  return output;
}

std::string Ascii(const py::handle& image) {
  const py::array input = CheckedArray(image, "image", false);
  const ImageView view = ViewOf(input);
  std::string text;
  RunReleased([&](const std::atomic<bool>*) {
    Picture picture = PictureOf(view);
    RunContext run;
    text = ApplyAscii(picture, run).text;
    GiveScratch(std::move(picture));
  });
  // Lines end as text files end here, with a line feed alone, as the CLI's.
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// A path (str, bytes or os.PathLike) as the file system's bytes.
std::string PathText(const py::handle& path) {
  return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

// A file the system opened but that is no picture, or could not be
// written: the errors of opening it are raised before, in Python, of their
// kind (FileNotFoundError, ...) with errno and filename.
[[noreturn]] void RaiseOSError(const std::string& path, const std::string& why) {
  PyErr_SetObject(PyExc_OSError, py::str(path + ": " + why).ptr());
  throw py::error_already_set();
}

// What a file holds beside its pixels, as load(metadata=True) gives it.
py::dict MetadataDict(const PictureMetadata& metadata) {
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
PictureMetadata MetadataOf(const py::handle& object) {
  PictureMetadata metadata;
  if (object.is_none()) return metadata;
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

// A picture file from a path or from its bytes (name: what messages call
// it); the array, and with withMetadata a (array, metadata) pair.
py::object Load(const py::handle& pathObject, const py::handle& data, bool autorotate, bool lenient,
                bool withMetadata, const py::handle& limitPixels) {
  LoadOptions options;
  options.limitPixels = CheckedLimit(limitPixels);
  options.autorotate = autorotate;
  options.lenient = lenient;
  std::optional<LoadedPicture> loaded;
  std::string why;
  std::string path = "<bytes>";
  if (!pathObject.is_none()) {
    path = PathText(pathObject);
    py::gil_scoped_release release;
    loaded = LoadPicture(path, options, &why);
  } else {
    const py::bytes bytes = py::reinterpret_borrow<py::bytes>(data);
    char* start = nullptr;
    py::ssize_t size = 0;
    PyBytes_AsStringAndSize(bytes.ptr(), &start, &size);
    const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(start),
                                             static_cast<std::size_t>(size));
    py::gil_scoped_release release;
    loaded = LoadPictureFromBytes(view, options, &why);
  }
  if (!loaded) RaiseOSError(path, why);
  if (!loaded->warning.empty() &&
      PyErr_WarnEx(PyExc_RuntimeWarning,
                   (path + ": " + loaded->warning + " (taken as far as it decodes)").c_str(),
                   2) < 0)
    throw py::error_already_set();
  if (!loaded->notice.empty() &&
      PyErr_WarnEx(PyExc_RuntimeWarning, (path + ": " + loaded->notice).c_str(), 1) < 0)
    throw py::error_already_set();
  const Picture& picture = loaded->picture;
  py::array_t<std::uint8_t> output = NewImages({picture.Height(), picture.Width(), 3});
  std::uint8_t* out = output.mutable_data();
  {
    py::gil_scoped_release release;
    CopyOut(picture, out);
  }
  if (withMetadata) return py::make_tuple(output, MetadataDict(loaded->metadata));
  return output;
}

// JPEG's chroma subsampling, "4:2:0", "4:2:2" or "4:4:4"; None: by quality.
std::optional<JpegSubsampling> CheckedSubsampling(const py::handle& subsampling) {
  if (subsampling.is_none()) return std::nullopt;
  if (!py::isinstance<py::str>(subsampling))
    throw py::type_error("subsampling is '4:2:0', '4:2:2' or '4:4:4', not " + Repr(subsampling));
  const std::string text = subsampling.cast<std::string>();
  if (text == "4:2:0") return JpegSubsampling::S420;
  if (text == "4:2:2") return JpegSubsampling::S422;
  if (text == "4:4:4") return JpegSubsampling::S444;
  throw py::value_error("subsampling must be '4:2:0', '4:2:2' or '4:4:4', not " +
                        Repr(subsampling));
}

// The writing options of rasterfx-cli (--quality, --lossless,
// --compression, --subsampling), checked against format as it checks them.
EncodeOptions CheckedEncoding(FileFormat format, const py::handle& quality, bool lossless,
                              const py::handle& compression, const py::handle& subsampling) {
  cli::RunOptions options;
  if (!quality.is_none()) {
    const std::optional<long long> q = IntOf(quality);
    if (!q) throw py::type_error("quality is an int 1..100, not " + Repr(quality));
    if (*q < 1 || *q > 100) throw py::value_error("quality must be 1..100, not " + Repr(quality));
    options.quality = static_cast<int>(*q);
  }
  options.lossless = lossless;
  if (!compression.is_none()) options.compression = py::str(compression).cast<std::string>();
  options.subsampling = CheckedSubsampling(subsampling);
  try {
    return options.EncodingFor(format);
  } catch (const cli::UsageError& error) {
    std::string message = error.message;
    // "--quality is for ..." reads as the keyword of this call.
    if (message.starts_with("--")) message.erase(0, 2);
    throw py::value_error(message);
  }
}

FileFormat CheckedFormat(const py::handle& format) {
  const std::optional<FileFormat> chosen = py::isinstance<py::str>(format)
                                               ? FileFormatFromName(format.cast<std::string>())
                                               : std::nullopt;
  if (!chosen)
    throw py::value_error("format is bmp, png, jpg, tif, webp, avif or jxl, not " + Repr(format));
  return *chosen;
}

// The picture's file bytes in format, for a file object or bytes.
std::optional<std::vector<std::uint8_t>> EncodeToMemory(const Picture& picture, FileFormat format,
                                                        const EncodeOptions& encoding,
                                                        std::string* why) {
  const int fd = ::memfd_create("rasterfx-save", MFD_CLOEXEC);
  if (fd < 0) {
    *why = std::strerror(errno);
    return std::nullopt;
  }
  std::optional<std::vector<std::uint8_t>> bytes;
  if (WritePictureToFd(fd, picture, format, why, encoding)) {
    const off_t size = ::lseek(fd, 0, SEEK_END);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(std::max<off_t>(size, 0)));
    if (size >= 0 && ::pread(fd, data.data(), data.size(), 0) == size) {
      bytes = std::move(data);
    } else {
      *why = std::strerror(errno);
    }
  }
  ::close(fd);
  return bytes;
}

// Writes image (H x W x 3, checked by the caller) to path in format, or
// returns its bytes when path is None. Ctrl-C during the encoding leaves no
// file (KeyboardInterrupt once the encoder is done).
py::object Save(const py::handle& image, const py::handle& pathObject, const py::handle& format,
                const py::handle& quality, bool lossless, const py::handle& compression,
                const py::handle& metadataObject, bool grey, const py::handle& subsampling) {
  const py::array input = CheckedArray(image, "image", false);
  const FileFormat chosen = CheckedFormat(format);
  EncodeOptions encoding = CheckedEncoding(chosen, quality, lossless, compression, subsampling);
  const PictureMetadata metadata = MetadataOf(metadataObject);
  if (metadata.HasAny()) encoding.metadata = &metadata;
  encoding.pngGreyWhenGrey = grey;
  const bool toFile = !pathObject.is_none();
  const std::string path = toFile ? PathText(pathObject) : "<bytes>";
  const ImageView view = ViewOf(input);
  std::string why;
  bool written = false;
  std::optional<std::vector<std::uint8_t>> bytes;
  // The whole write runs released; a file is written only when no Ctrl-C
  // came while the picture was encoded.
  RunReleased([&](const std::atomic<bool>* cancel) {
    Picture picture = PictureOf(view);
    bytes = EncodeToMemory(picture, chosen, encoding, &why);
    GiveScratch(std::move(picture));
    if (!bytes || (cancel && *cancel) || !toFile) return;
    written = WriteFileWhole(
        path,
        [&](int fd, std::string* reason) {
          return WriteAll(fd, reinterpret_cast<const char*>(bytes->data()), bytes->size(), reason);
        },
        &why);
  });
  if (!bytes || (toFile && !written)) RaiseOSError(path, why);
  if (toFile) return py::none();
  return py::bytes(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

// What every file of a batch gets, as rasterfx-cli batch gives it: its
// steps (or a recipe's), seed, colour, second picture, reading and writing
// options.
struct Batch {
  std::vector<Step> steps;
  const PyRecipe* recipe = nullptr;  // in place of steps, colour and second
  std::optional<std::uint32_t> seed;
  PackedColor color = 0;
  std::string second;  // the second picture's path; empty: none
  bool lenient = false, strip = false;
  std::int64_t limitPixels = 0;  // 0: from memory
  FileFormat format = FileFormat::Png;
  EncodeOptions encoding;
};

// settings: a dict of steps, seed, color, second, format, quality,
// lossless, compression, subsampling, strip, lenient and limit_pixels.
Batch CheckedBatch(const py::dict& settings) {
  auto get = [&](const char* key) -> py::object {
    return settings.contains(key) ? py::object(settings[key]) : py::object(py::none());
  };
  Batch batch;
  const py::object steps = get("steps");
  if (py::isinstance<PyRecipe>(steps)) {
    if (!get("color").is_none() || !get("second").is_none())
      throw py::type_error(
          "a recipe carries its colors and second pictures: no color or second with it");
    // The settings dict holds the recipe for the whole call.
    batch.recipe = &steps.cast<const PyRecipe&>();
  } else {
    batch.steps = CheckedSteps(steps, py::none());
  }
  batch.seed = CheckedSeed(get("seed"));
  batch.color = CheckedColor(get("color"));
  if (!get("second").is_none()) batch.second = PathText(get("second"));
  for (const Step& step : batch.steps)
    if (step.row->kind == RunKind::Blend && batch.second.empty())
      throw py::value_error("'" + std::string(step.row->label) +
                            "' needs a second picture: second=path");
  batch.lenient = py::bool_(get("lenient"));
  batch.strip = py::bool_(get("strip"));
  batch.limitPixels = CheckedLimit(get("limit_pixels"));
  const py::object format = get("format");
  batch.format = CheckedFormat(format.is_none() ? py::str("png") : format);
  batch.encoding = CheckedEncoding(batch.format, get("quality"), py::bool_(get("lossless")),
                                   get("compression"), get("subsampling"));
  return batch;
}

// The (device, inode) of an existing file.
std::optional<std::pair<dev_t, ino_t>> FileIdentity(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return std::pair{info.st_dev, info.st_ino};
}

// The outputs of a batch, named as rasterfx-cli batch names them (DIR/
// STEM.EXT), after the checks it makes before any work: the settings, the
// folder, and no two files writing one name or an output overwriting an
// input.
std::vector<std::string> PlanBatch(const std::vector<py::object>& fileObjects,
                                   const py::handle& dirObject, const py::dict& settings) {
  const Batch batch = CheckedBatch(settings);
  const std::string dir = PathText(dirObject);
  struct stat info;
  if (::stat(dir.c_str(), &info) != 0) RaiseOSError(dir, "no such folder");
  if (!S_ISDIR(info.st_mode)) RaiseOSError(dir, "not a folder");
  if (::access(dir.c_str(), W_OK | X_OK) != 0) RaiseOSError(dir, "folder not writable");
  std::vector<std::string> files, outputs;
  std::set<std::pair<dev_t, ino_t>> inputs;
  for (const py::object& file : fileObjects) {
    files.push_back(PathText(file));
    if (const auto identity = FileIdentity(files.back())) inputs.insert(*identity);
  }
  std::map<std::string, std::string> writer;  // output -> the file that writes it
  for (const std::string& file : files) {
    namespace fs = std::filesystem;
    const std::string output =
        (fs::path(dir) / (fs::path(file).stem().string() + "." + FileFormatExtension(batch.format)))
            .string();
    const auto [it, added] = writer.emplace(output, file);
    if (!added)
      throw py::value_error("'" + it->second + "' and '" + file + "' would both write '" + output +
                            "'");
    const auto identity = FileIdentity(output);
    if (identity && inputs.count(*identity))
      throw py::value_error("'" + output + "' (from '" + file + "') would overwrite an input");
    outputs.push_back(output);
  }
  return outputs;
}

// One file of a batch, as rasterfx-cli batch does it: read upright (and
// leniently when asked), the steps run on the threads given, written whole
// with the input's metadata unless stripped. Raises OSError with the reason
// for a file that cannot be read or written; gives the seed the file ran
// with and the warning of a file taken leniently, or None.
py::tuple ProcessFile(const py::handle& inputObject, const py::handle& outputObject,
                      const py::dict& settings, const py::handle& threads) {
  Batch batch = CheckedBatch(settings);
  const int threadCount = CheckedThreads(threads);
  const std::string input = PathText(inputObject), output = PathText(outputObject);
  std::string failedPath, why, warning;
  // Without a seed each file draws its own (a recipe's steps with a seed of
  // their own keep it).
  const std::uint32_t runSeed = batch.seed ? *batch.seed : crt::FreshSeed();
  RunReleased([&](const std::atomic<bool>* cancel) {
    WithThreads(threadCount, [&] {
      LoadOptions reading;
      reading.lenient = batch.lenient;
      reading.limitPixels = batch.limitPixels;
      std::optional<Picture> second;
      if (!batch.second.empty()) {
        std::optional<LoadedPicture> loaded = LoadPicture(batch.second, reading, &why);
        if (!loaded) {
          failedPath = batch.second;
          return;
        }
        second = std::move(loaded->picture);
      }
      std::optional<LoadedPicture> loaded = LoadPicture(input, reading, &why);
      if (!loaded) {
        failedPath = input;
        return;
      }
      warning = loaded->warning;
      ScratchPicture spare(loaded->picture.Width(), loaded->picture.Height());
      if (batch.recipe) {
        if (!ReplaySteps(batch.recipe->recipe, loaded->picture, *spare, runSeed, reading, cancel,
                         why)) {
          if (!why.empty()) failedPath = input;
          return;
        }
      } else if (!RunSteps(batch.steps, loaded->picture, *spare, batch.color,
                           second ? &*second : nullptr, runSeed, cancel)) {
        return;
      }
      if (!batch.strip) batch.encoding.metadata = &loaded->metadata;
      if (!SavePictureFile(output, loaded->picture, &why, batch.format, batch.encoding))
        failedPath = output;
    });
  });
  if (!failedPath.empty()) RaiseOSError(failedPath, why);
  const py::object warned = warning.empty()
                                ? py::object(py::none())
                                : py::object(py::str(input + ": warning: " + warning +
                                                     " (taken as far as it decodes: lenient)"));
  return py::make_tuple(runSeed, warned);
}

// The cap of the scratch store, checked.
void SetScratchLimitChecked(const py::handle& bytes) {
  const std::optional<long long> n = IntOf(bytes);
  if (!n) throw py::type_error("the limit is an int of bytes, not " + Repr(bytes));
  if (*n < 0) throw py::value_error("the limit must be 0 or more bytes, not " + Repr(bytes));
  SetScratchLimit(static_cast<std::size_t>(*n));
}

// A recipe file, its second pictures named relative to it made absolute.
// A file that cannot be read is an OSError (the wrapper raises those of
// opening it first, by kind); a damaged one a ValueError naming the line.
PyRecipe LoadRecipeFile(const py::handle& pathObject) {
  namespace fs = std::filesystem;
  const std::string path = PathText(pathObject);
  std::string why;
  std::optional<Recipe> read = LoadRecipe(fs::absolute(fs::path(path)).string(), &why);
  if (!read) {
    if (why.starts_with("line ")) throw py::value_error(path + ": " + why);
    RaiseOSError(path, why);
  }
  std::optional<std::string> normal = RecipeText(*read, &why);
  if (!normal) throw py::value_error(path + ": " + why);
  return PyRecipe{std::move(*read), std::move(*normal)};
}

py::list Effects() {
  py::list rows;
  for (const EffectRow& row : EffectCatalogue()) {
    py::dict item;
    item["id"] = row.id;
    item["menu"] = row.menu;
    item["label"] = row.label;
    if (row.HasSlider()) {
      item["parameter"] = row.sliderName;
      item["range"] = py::make_tuple(0, row.sliderMax);
      item["shows"] = py::make_tuple(row.valueLabel(0), row.valueLabel(row.sliderMax));
    } else {
      item["parameter"] = py::none();
      item["range"] = py::none();
      item["shows"] = py::none();
    }
    py::list takes;
    for (const std::string_view name : TakesNames(row.takes))
      takes.append(py::str(name.data(), name.size()));
    item["takes"] = takes;
    item["text"] = row.kind == RunKind::Ascii;
    rows.append(item);
  }
  return rows;
}

// The codecs that are loaded when a file needs them live beside the
// extension in the build tree, and in lib/rasterfx/ of an installation.
void FindCodecs() {
  Dl_info info;
  if (!::dladdr(reinterpret_cast<void*>(&FindCodecs), &info) || !info.dli_fname) return;
  char* real = ::realpath(info.dli_fname, nullptr);
  if (!real) return;
  std::string self = real;
  std::free(real);
  const std::string folder = self.substr(0, self.find_last_of('/'));
  char* build = ::realpath(RFX_BUILD_MODULE_DIR, nullptr);
  const bool inBuildTree = build && folder == build;
  std::free(build);
  SetCodecsFolder(inBuildTree ? std::string(RFX_BUILD_CODECS_DIR)
                              : folder + "/" RFX_CODECS_FROM_MODULE_DIR);
}

}  // namespace
}  // namespace rfx::python

PYBIND11_MODULE(_rasterfx, m) {
  using namespace rfx::python;
  // The public functions are those of the package (rasterfx/__init__.py),
  // which check their keywords and convert arrays in Python, so that a
  // wrong call reads as Python's own messages; these are what they call.
  mainThread =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<std::uint64_t>();
  FindCodecs();
  // The decoders' own warnings would only repeat the reason an OSError gives.
  rfx::QuietQtWarnings();
  if (const char* limit = std::getenv(rfx::kScratchLimitVariable);
      limit && !rfx::ParseByteSize(limit))
    PyErr_WarnEx(PyExc_RuntimeWarning,
                 (std::string(rfx::kScratchLimitVariable) +
                  " is not a size in bytes (or with K, M or G): '" + limit + "' left aside")
                     .c_str(),
                 1);

  m.attr("version") = RFX_MODULE_VERSION;
  // Recipe is public as it is (rasterfx.Recipe); instances come from
  // rasterfx.load_recipe and pickle as their text.
  py::class_<PyRecipe>(m, "Recipe", R"(A recipe: steps saved by the window's "Save Recipe..."
or written by hand, as rasterfx.load_recipe(path) reads them.
rasterfx.apply(image, recipe) replays it; rasterfx.dask.process_files takes
it as its steps. len(recipe) is its number of steps, recipe.steps their
dicts, str(recipe) its text, with the second pictures' files made
absolute; it pickles as that text.)")
      .def("__str__", [](const PyRecipe& recipe) { return recipe.text; })
      .def("__repr__",
           [](const PyRecipe& recipe) {
             return "<rasterfx.Recipe of " + std::to_string(recipe.recipe.steps.size()) + " steps>";
           })
      .def("__len__", [](const PyRecipe& recipe) { return recipe.recipe.steps.size(); })
      .def_property_readonly(
          "steps",
          [](const PyRecipe& recipe) {
            py::list steps;
            for (const rfx::RecipeStep& step : recipe.recipe.steps) {
              py::dict item;
              item["effect"] = step.row->label;
              item["value"] = step.row->HasSlider() ? py::cast(step.slider) : py::none();
              item["color"] = py::make_tuple(rfx::RedOf(step.color), rfx::GreenOf(step.color),
                                             rfx::BlueOf(step.color));
              item["seed"] = step.seed ? py::cast(*step.seed) : py::none();
              item["second"] = step.second.empty() ? py::none() : py::cast(step.second);
              steps.append(item);
            }
            return steps;
          },
          R"(The steps, one dict each: effect (its label), value (the slider
position, or None), color (r, g, b), seed (or None) and second (the second
picture's absolute path, or None).)")
      .def(py::pickle([](const PyRecipe& recipe) { return recipe.text; },
                      [](const std::string& text) { return RecipeFromText(text, ""); }))
      .attr("__module__") = "rasterfx";
  m.def("effects", &Effects);
  m.def("apply", &Apply);
  m.def("position", &PositionOf);
  m.def("ascii", &Ascii);
  m.def("load", &Load);
  m.def("save", &Save);
  m.def("plan_batch", &PlanBatch);
  m.def("process_file", &ProcessFile);
  m.def("load_recipe", &LoadRecipeFile);
  m.def("scratch_limit", &rfx::ScratchLimit);
  m.def("set_scratch_limit", &SetScratchLimitChecked);
}
