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
#include <sys/stat.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <unistd.h>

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
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/files/codec_module.h"
#include "app/files/load_picture.h"
#include "app/files/save_format.h"
#include "app/files/save_picture.h"
#include "app/model/catalogue.h"
#include "app/model/recipe.h"
#include "app/model/step.h"
#include "core/picture.h"
#include "core/pixel.h"
#include "core/run.h"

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

// Pictures that calls are done with, kept (up to kKeptBytes in all) for the
// calls that come next: a loop of calls on pictures of one size then reuses
// their memory instead of having the system clear fresh memory each time.
class SparePictures {
 public:
  static constexpr std::size_t kKeptBytes = std::size_t{128} << 20;

  // A picture of that size whose pixels are about to be written.
  Picture Take(int w, int h) {
    const std::size_t needed = static_cast<std::size_t>(RowStride(w)) * h;
    Picture picture;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      auto best = kept_.end();
      for (auto it = kept_.begin(); it != kept_.end(); ++it)
        if (it->pixels.bytes.capacity() >= needed &&
            (best == kept_.end() || it->pixels.bytes.capacity() < best->pixels.bytes.capacity()))
          best = it;
      if (best != kept_.end()) {
        picture = std::move(*best);
        kept_.erase(best);
        bytes_ -= picture.pixels.bytes.capacity();
      }
    }
    picture.pixels.ReshapeForOverwrite(w, h);
    return picture;
  }

  void Give(Picture&& picture) {
    const std::size_t size = picture.pixels.bytes.capacity();
    const std::lock_guard<std::mutex> lock(mutex_);
    if (size == 0 || bytes_ + size > kKeptBytes) return;  // freed as it goes
    kept_.push_back(std::move(picture));
    bytes_ += size;
  }

 private:
  std::mutex mutex_;
  std::vector<Picture> kept_;
  std::size_t bytes_ = 0;
};

SparePictures& Spares() {
  // Never freed: a thread may still call in while the interpreter exits.
  static SparePictures* spares = new SparePictures;
  return *spares;
}

Picture PictureOf(const ImageView& view) {
  Picture picture = Spares().Take(view.width, view.height);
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
  if (h < 1 || w < 1 || h > INT_MAX / 4 || w > INT_MAX / 4 || h * w > kMaxPicturePixels)
    throw py::value_error(std::string(name) + " of " + std::to_string(w) + " x " +
                          std::to_string(h) + " pixels: each side must be at least 1, and " +
                          "the whole at most " + std::to_string(kMaxPicturePixels) + " pixels");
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

Step CheckedStep(const py::handle& effect, const py::handle& value) {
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

int CheckedThreads(const py::handle& threads) {
  if (threads.is_none()) return 0;
  const std::optional<long long> n = IntOf(threads);
  if (!n) throw py::type_error("threads is an int 1..1024 or None, not " + Repr(threads));
  if (*n < 1 || *n > 1024)
    throw py::value_error("threads must be 1..1024 (or None: every core), not " + Repr(threads));
  return static_cast<int>(*n);
}

// Runs f in an arena of that many threads (made once per thread and count,
// as making one costs more than a small run), or where it is called when
// the count is 0 or all the pool has.
template <class F>
void WithThreads(int threads, F&& f) {
  if (threads <= 0 || threads >= tbb::this_task_arena::max_concurrency()) {
    f();
    return;
  }
  thread_local std::map<int, std::unique_ptr<tbb::task_arena>> arenas;
  std::unique_ptr<tbb::task_arena>& arena = arenas[threads];
  if (!arena) arena = std::make_unique<tbb::task_arena>(threads);
  arena->execute(f);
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

// The steps on picture, each on the result of the one before, as
// rasterfx-cli runs them: with a seed each step repeats it; without one the
// generator goes on from step to step, starting at 1. False once cancelled.
bool RunSteps(const std::vector<Step>& steps, Picture& picture, Picture& spare, PackedColor color,
              const Picture* second, std::optional<std::uint32_t> seed,
              const std::atomic<bool>* cancel) {
  std::uint32_t generator = 1;
  for (const Step& step : steps) {
    RunSettings settings;
    settings.seed = seed;
    settings.generator = generator;
    settings.cancel = cancel;
    RunContext run(std::move(settings));
    const StepOutcome outcome =
        ApplyStep({step.row, step.slider, color, second}, picture, spare, run);
    if (outcome.status == StepStatus::Cancelled) return false;
    generator = run.Generator().State();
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
                 std::optional<std::uint32_t> seed, const std::atomic<bool>* cancel,
                 std::string& failure) {
  ReplayOptions options;
  options.seed = seed;
  options.cancel = cancel;
  options.readSecond = [](const std::string& path, std::string* why) {
    return LoadPictureFile(path, why);
  };
  std::string why;
  const ReplayStatus status = ReplayRecipe(recipe, picture, spare, options, &why);
  if (status == ReplayStatus::Failed) failure = why;
  return status == ReplayStatus::Done;
}

py::array ApplyRecipe(const py::handle& image, const PyRecipe& recipe, const py::handle& value,
                      const py::handle& color, const py::handle& second, const py::handle& seed,
                      const py::handle& threads) {
  if (!value.is_none() || !color.is_none() || !second.is_none())
    throw py::type_error(
        "a recipe carries its values, colors and second pictures: no value, color or second");
  const py::array input = CheckedArray(image, "image", true);
  const std::optional<std::uint32_t> checkedSeed = CheckedSeed(seed);
  const int threadCount = CheckedThreads(threads);
  Outputs outputs = OutputsFor(input);
  std::string failure;
  RunReleased([&](const std::atomic<bool>* cancel) {
    WithThreads(threadCount, [&] {
      for (py::ssize_t i = 0; i < outputs.count && failure.empty(); ++i) {
        const ImageView& view = outputs.views[static_cast<std::size_t>(i)];
        Picture picture = PictureOf(view);
        Picture spare;
        if (!ReplaySteps(recipe.recipe, picture, spare, checkedSeed, cancel, failure)) return;
        CopyOut(picture, outputs.out + outputs.imageBytes * static_cast<std::size_t>(i));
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
                const py::handle& threads) {
  if (py::isinstance<PyRecipe>(effect))
    return ApplyRecipe(image, effect.cast<const PyRecipe&>(), value, color, second, seed, threads);
  const std::vector<Step> steps = CheckedSteps(effect, value);
  const py::array input = CheckedArray(image, "image", true);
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
    secondArray = CheckedArray(second, "second", false);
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
        Picture spare = Spares().Take(view.width, view.height);
        if (RunSteps(steps, picture, spare, packed, secondPtr, checkedSeed, cancel))
          CopyOut(picture, out + imageBytes * static_cast<std::size_t>(i));
        Spares().Give(std::move(picture));
        Spares().Give(std::move(spare));
      };
      if (count == 1) {
        runImage(0);
      } else {
        // Each image is a run of its own, isolated so that a thread waiting
        // for its bands never takes up another image's run on its stack.
        tbb::parallel_for(py::ssize_t{0}, count, [&](py::ssize_t i) {
          if (!cancel || !*cancel) tbb::this_task_arena::isolate([&] { runImage(i); });
        });
      }
      if (secondPicture) Spares().Give(std::move(*secondPicture));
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
    Spares().Give(std::move(picture));
  });
  return text;
}

// A path (str, bytes or os.PathLike) as the file system's bytes.
std::string PathText(const py::handle& path) {
  return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

[[noreturn]] void RaiseOSError(const std::string& path, const std::string& why) {
  PyErr_SetObject(PyExc_OSError, py::str(path + ": " + why).ptr());
  throw py::error_already_set();
}

py::array Load(const py::handle& pathObject, bool autorotate, bool lenient) {
  const std::string path = PathText(pathObject);
  LoadOptions options;
  options.autorotate = autorotate;
  options.lenient = lenient;
  std::optional<LoadedPicture> loaded;
  std::string why;
  {
    py::gil_scoped_release release;
    loaded = LoadPicture(path, options, &why);
  }
  if (!loaded) RaiseOSError(path, why);
  if (!loaded->warning.empty() &&
      PyErr_WarnEx(PyExc_RuntimeWarning,
                   (path + ": " + loaded->warning + " (taken as far as it decodes)").c_str(),
                   1) < 0)
    throw py::error_already_set();
  const Picture& picture = loaded->picture;
  py::array_t<std::uint8_t> output = NewImages({picture.Height(), picture.Width(), 3});
  std::uint8_t* out = output.mutable_data();
  {
    py::gil_scoped_release release;
    CopyOut(picture, out);
  }
  return output;
}

// How pictures are written in format: quality checked against it.
EncodeOptions CheckedEncoding(FileFormat format, const py::handle& quality) {
  EncodeOptions encoding;
  if (quality.is_none()) return encoding;
  if (format != FileFormat::Jpeg && format != FileFormat::Webp && format != FileFormat::Avif &&
      format != FileFormat::Jxl)
    throw py::value_error(std::string("quality is for jpg, webp, avif and jxl, not ") +
                          FileFormatExtension(format));
  const std::optional<long long> q = IntOf(quality);
  if (!q) throw py::type_error("quality is an int 1..100, not " + Repr(quality));
  if (*q < 1 || *q > 100) throw py::value_error("quality must be 1..100, not " + Repr(quality));
  encoding.quality = static_cast<int>(*q);
  return encoding;
}

void Save(const py::handle& image, const py::handle& pathObject, const py::handle& quality) {
  const py::array input = CheckedArray(image, "image", false);
  const std::string path = PathText(pathObject);
  const std::optional<FileFormat> format =
      SaveFormatOf(path, std::nullopt, SaveNaming::AllExtensions).format;
  if (!format)
    throw py::value_error("'" + path +
                          "': unknown format (name it .bmp, .png, .jpg, .tif, .webp, .avif or "
                          ".jxl)");
  const EncodeOptions encoding = CheckedEncoding(*format, quality);
  const ImageView view = ViewOf(input);
  std::string why;
  bool written = false;
  {
    py::gil_scoped_release release;
    Picture picture = PictureOf(view);
    written = SavePictureFile(path, picture, &why, format, encoding);
    Spares().Give(std::move(picture));
  }
  if (!written) RaiseOSError(path, why);
}

// What every file of a batch gets: its steps (no blend: a batch of files
// takes no second picture), seed, output format and writing options.
struct Batch {
  std::vector<Step> steps;
  const PyRecipe* recipe = nullptr;  // in place of steps
  std::optional<std::uint32_t> seed;
  FileFormat format;
  EncodeOptions encoding;
};

Batch CheckedBatch(const py::handle& steps, const py::handle& seed, const py::handle& format,
                   const py::handle& quality) {
  Batch batch{{}, nullptr, CheckedSeed(seed), FileFormat::Png, {}};
  if (py::isinstance<PyRecipe>(steps)) {
    batch.recipe = &steps.cast<const PyRecipe&>();
  } else {
    batch.steps = CheckedSteps(steps, py::none());
  }
  for (const Step& step : batch.steps)
    if (step.row->kind == RunKind::Blend)
      throw py::value_error("'" + std::string(step.row->label) +
                            "' needs a second picture, which batches of files do not take");
  const std::optional<FileFormat> chosen = py::isinstance<py::str>(format)
                                               ? FileFormatFromName(format.cast<std::string>())
                                               : std::nullopt;
  if (!chosen)
    throw py::value_error("format is bmp, png, jpg, tif, webp, avif or jxl, not " + Repr(format));
  batch.format = *chosen;
  batch.encoding = CheckedEncoding(batch.format, quality);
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
                                   const py::handle& dirObject, const py::handle& steps,
                                   const py::handle& seed, const py::handle& format,
                                   const py::handle& quality) {
  const Batch batch = CheckedBatch(steps, seed, format, quality);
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

// One file of a batch, as rasterfx-cli batch does it: read upright and
// strict, the steps run on the threads given, written whole with the
// input's metadata. Raises OSError with the reason for a file that cannot
// be read or written.
void ProcessFile(const py::handle& inputObject, const py::handle& outputObject,
                 const py::handle& steps, const py::handle& seed, const py::handle& format,
                 const py::handle& quality, const py::handle& threads) {
  Batch batch = CheckedBatch(steps, seed, format, quality);
  const int threadCount = CheckedThreads(threads);
  const std::string input = PathText(inputObject), output = PathText(outputObject);
  std::string failedPath, why;
  RunReleased([&](const std::atomic<bool>* cancel) {
    WithThreads(threadCount, [&] {
      std::optional<LoadedPicture> loaded = LoadPicture(input, LoadOptions{}, &why);
      if (!loaded) {
        failedPath = input;
        return;
      }
      Picture spare;
      if (batch.recipe) {
        if (!ReplaySteps(batch.recipe->recipe, loaded->picture, spare, batch.seed, cancel, why)) {
          if (!why.empty()) failedPath = input;
          return;
        }
      } else if (!RunSteps(batch.steps, loaded->picture, spare, 0, nullptr, batch.seed, cancel)) {
        return;
      }
      batch.encoding.metadata = &loaded->metadata;
      if (!SavePictureFile(output, loaded->picture, &why, batch.format, batch.encoding))
        failedPath = output;
    });
  });
  if (!failedPath.empty()) RaiseOSError(failedPath, why);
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
  // The docstrings give the signatures, as Python's own built-in functions
  // do, so that inspect and help() show them.
  py::options options;
  options.disable_function_signatures();
  mainThread =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<std::uint64_t>();
  FindCodecs();
  // The decoders' own warnings would only repeat the reason an OSError gives.
  rfx::QuietQtWarnings();

  py::class_<PyRecipe>(m, "Recipe", R"(A recipe: steps saved by the window's "Save Recipe..."
or written by hand (see load_recipe). apply(image, recipe) replays it;
rasterfx.dask.process_files takes it as its steps. str(recipe) is its text,
with the second pictures' files made absolute.)")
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
          })
      .def(py::pickle([](const PyRecipe& recipe) { return recipe.text; },
                      [](const std::string& text) { return RecipeFromText(text, ""); }));

  m.def(
      "load_recipe",
      [](const py::handle& pathObject) {
        namespace fs = std::filesystem;
        const std::string path = PathText(pathObject);
        std::string why;
        // Second pictures named relative to the recipe become absolute.
        std::optional<rfx::Recipe> read =
            rfx::LoadRecipe(fs::absolute(fs::path(path)).string(), &why);
        if (!read) {
          // A file that cannot be read is an OSError; a damaged one a
          // ValueError naming the line.
          if (why.rfind("line ", 0) == 0) throw py::value_error(path + ": " + why);
          RaiseOSError(path, why);
        }
        std::optional<std::string> normal = rfx::RecipeText(*read, &why);
        if (!normal) throw py::value_error(path + ": " + why);
        return PyRecipe{std::move(*read), std::move(*normal)};
      },
      py::arg("path"), R"(load_recipe(path)
--

Reads a recipe file (rasterfx recipe 1: "step EFFECT" lines, each followed
by its "value", "color", "seed" and "second FILE"; see the README) and
returns a Recipe for apply(image, recipe) and rasterfx.dask.process_files.
Second pictures named by a relative path are found beside the recipe and
stretched to the image's size. seed= of apply is used by random steps
without a seed of their own.

Raises OSError when the file cannot be read, ValueError ("line N: ...")
when it is damaged.)");

  m.def("effects", &Effects, R"(effects()
--


The 76 effects, in menu order. Each is a dict:
  id: the effect's id (int), which apply() takes as well as the label;
  menu, label: where the effect is in the window's menus;
  parameter: what the value sets ("offset", "radius", ...), or None for an
    effect that takes no value;
  range: (0, maximum) of the value, or None;
  shows: the values the window shows at both ends of the range, or None;
  takes: what the effect takes besides the picture: "color",
    "second picture", "random" (the seed repeats those);
  text: True for "Ascii", which gives text (ascii()) instead of a picture.)");

  m.def("apply", &Apply, py::arg("image"), py::arg("effect"), py::arg("value") = py::none(),
        py::kw_only(), py::arg("color") = py::none(), py::arg("second") = py::none(),
        py::arg("seed") = py::none(), py::arg("threads") = py::none(),
        R"(apply(image, effect, value=None, *, color=None, second=None, seed=None, threads=None)
--


Applies an effect, or a list of steps, to an image and returns the result.

image: an H x W x 3 numpy array of uint8 in RGB order, top row first, with
  any strides (a view such as image[::2] or image[..., ::-1] is read as it
  is); or an N x H x W x 3 batch, whose images are spread over the threads,
  each its own run (the same bytes as applying them one by one).
effect: a label ("Twirl", in any case) or an id (see effects()), with value
  the effect's parameter in its range (None for the effects without one);
  or an (effect, value) tuple; or a list of steps [(effect, value), effect,
  ...], each on the result of the one before.
color: (r, g, b) for the effects that take a colour; black by default.
second: the second picture (H x W x 3 uint8) of the blend effects.
seed: 0..4294967295: random effects give the same bytes on every call,
  machine and thread count. Without one they draw from the clock.
threads: at most this many threads (1..1024); None: every core.

Returns a new C-contiguous array of the image's shape, uint8, RGB. The
interpreter lock is released for the whole run, so calls from several
Python threads run at once; Ctrl-C stops a long run (KeyboardInterrupt).

Raises TypeError for an image that is not uint8 or not H x W x 3, and
ValueError for an unknown effect or a value out of its range.

Example:
    >>> import numpy as np, rasterfx
    >>> image = np.zeros((200, 300, 3), np.uint8)
    >>> out = rasterfx.apply(image, "Twirl", 50)
    >>> out = rasterfx.apply(image, [("Brightness", 300), ("Noise", 50)], seed=7)
    >>> bool((rasterfx.apply(image, "Flip Vertical") == image[::-1]).all())
    True)");

  m.def("ascii", &Ascii, py::arg("image"), R"(ascii(image)
--


The image (H x W x 3 uint8, RGB) as text art: lines ended by "\r\n".)");

  m.def("load", &Load, py::arg("path"), py::kw_only(), py::arg("autorotate") = true,
        py::arg("lenient") = false,
        R"(load(path, *, autorotate=True, lenient=False)
--


Reads a picture file (BMP, PNG, JPEG, GIF, TIFF, WebP, HEIF, AVIF, JPEG XL,
TGA, and the other formats rasterfx-cli reads) into a new H x W x 3 uint8
array, RGB, top row first. Transparent parts come out over black.

autorotate: turn the picture upright as its EXIF orientation says.
lenient: take what decodes of a damaged file (with a RuntimeWarning)
  instead of raising.

Raises OSError, with the reason, for a file that cannot be read.)");

  m.def("save", &Save, py::arg("image"), py::arg("path"), py::kw_only(),
        py::arg("quality") = py::none(), R"(save(image, path, *, quality=None)
--


Writes an H x W x 3 uint8 RGB image in the format its name's extension
names (.bmp, .png, .jpg/.jpeg, .tif/.tiff, .webp, .avif, .jxl), with the
same writers as rasterfx-cli. The file appears only once it is written
whole; a file it replaces stays until then.

quality: 1..100 for jpg, webp, avif and jxl (their default otherwise).

Raises ValueError for an unknown extension or a quality out of range, and
OSError, with the reason, when the file cannot be written.)");

  m.def("_plan_batch", &PlanBatch, py::arg("files"), py::arg("out_dir"), py::arg("steps"),
        py::arg("seed"), py::arg("format"), py::arg("quality"),
        "The outputs of rasterfx.dask.process_files, named and checked as rasterfx-cli batch "
        "does.");
  m.def("_process_file", &ProcessFile, py::arg("input"), py::arg("output"), py::arg("steps"),
        py::arg("seed"), py::arg("format"), py::arg("quality"), py::arg("threads"),
        "One file of rasterfx.dask.process_files, as rasterfx-cli batch writes it.");
}
