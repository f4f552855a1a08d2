#include "core/batch.h"

#include "core/paths.h"
#include "media/probe.h"
#include "media/process.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QSet>
#include <QString>

#include <algorithm>
#include <set>
#include <utility>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX  // MinGW's libstdc++ defines it already
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace cadrilumen {
namespace {

// Gives the calling thread a name that debuggers, profilers and the system's task lists show.
void name_current_thread(const QString& name) {
#if defined(Q_OS_WIN)
  // SetThreadDescription came with Windows 10 1607 and is not declared by every MinGW's headers:
  // it is looked up in kernel32 once, at run time, and the name is skipped where it is missing.
  using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_thread_description = [] {
    const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription");
    // Through void(*)(), the one function pointer type that casts to any other without a warning.
    return reinterpret_cast<SetThreadDescriptionFunction>(reinterpret_cast<void (*)()>(found));
  }();
  if (set_thread_description) {
    set_thread_description(GetCurrentThread(), reinterpret_cast<PCWSTR>(name.utf16()));
  }
#elif defined(Q_OS_MACOS)
  pthread_setname_np(name.toUtf8().constData());
#else
  pthread_setname_np(pthread_self(), name.toUtf8().left(15).constData());
#endif
}

// Longest wait for the length of one queued file; the batch cannot end before it. A render
// whose file was not probed ahead, or not in time, waits for ffprobe as long as it always did.
constexpr int PROBE_TIMEOUT_S = 10;

// The size and times of a file: one rewritten or replaced since its probe shows other ones.
QString file_stamp(const QString& path) {
  const QFileInfo info(path);
  return QStringLiteral("%1 %2 %3")
      .arg(info.size())
      .arg(info.lastModified().toMSecsSinceEpoch())
      .arg(info.metadataChangeTime().toMSecsSinceEpoch());
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

namespace detail {

// Every runner alive in the process. A program that exits without destroying a running runner
// would otherwise tear down its globals under the feet of the workers and leave the ffmpeg
// children rendering: at exit each one is cancelled and joined first.
class LiveRunners {
 public:
  static LiveRunners& instance() {
    static LiveRunners live;
    return live;
  }
  void add(BatchRunner* runner) {
    std::lock_guard lock(mutex_);
    runners_.insert(runner);
  }
  void remove(BatchRunner* runner) {
    std::lock_guard lock(mutex_);
    runners_.erase(runner);
  }
  ~LiveRunners() {
    std::lock_guard lock(mutex_);
    for (BatchRunner* runner : runners_) {
      runner->_stop(true);
    }
  }

 private:
  std::mutex mutex_;
  std::set<BatchRunner*> runners_;
};

}  // namespace detail

double weighted_fraction(const std::vector<double>& done, const std::vector<double>& lengths) {
  double known = 0.0;
  int known_count = 0;
  for (const double length : lengths) {
    if (length > 0.0) {
      known += length;
      ++known_count;
    }
  }
  const double unknown_weight = known_count > 0 ? known / known_count : 1.0;
  double total = 0.0;
  double finished = 0.0;
  for (std::size_t i = 0; i < done.size(); ++i) {
    const double length = i < lengths.size() ? lengths[i] : 0.0;
    const double weight = length > 0.0 ? length : length < 0.0 ? 0.0 : unknown_weight;
    total += weight;
    finished += weight * std::clamp(done[i], 0.0, 1.0);
  }
  return total > 0.0 ? std::min(1.0, finished / total) : 1.0;
}

BatchRunner::BatchRunner(FFmpegTools tools, EventQueue& events, RenderFunction render)
    : tools_(std::move(tools)), events_(events), render_(std::move(render)) {
  detail::LiveRunners::instance().add(this);
}

BatchRunner::~BatchRunner() {
  detail::LiveRunners::instance().remove(this);
  _stop(false);
}

int BatchRunner::workers_for(int workers, std::size_t pending) {
  const int asked = std::clamp(workers, 1, MAX_WORKERS);
  return static_cast<int>(std::clamp<std::size_t>(pending, 1, static_cast<std::size_t>(asked)));
}

bool BatchRunner::start(std::vector<Job> jobs, RenderSettings settings) {
  if (running_.load()) {
    return false;
  }
  // The previous batch's supervisor has marked the runner idle and is at most sending its last
  // event.
  if (supervisor_.joinable()) {
    supervisor_.join();
  }
  workers_.clear();

  std::deque<std::size_t> pending;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].status == JobStatus::PENDING) {
      pending.push_back(i);
    }
  }
  const int total = static_cast<int>(pending.size());
  const int skipped = static_cast<int>(jobs.size()) - total;

  cancel_.clear();
  resume_.set();
  BatchStats fresh;
  {
    std::lock_guard lock(mutex_);
    jobs_ = std::move(jobs);
    settings_ = std::move(settings);
    settings_.workers = workers_for(settings_.workers, pending.size());
    done_.clear();
    lengths_.clear();
    probes_.clear();
    for (const std::size_t position : pending) {
      probes_.try_emplace(position);
    }
    queued_.assign(pending.begin(), pending.end());
    pending_ = std::move(pending);
    stats_ = BatchStats{};
    stats_.total = total;
    stats_.skipped = skipped;
    fresh = stats_;
  }
  start_time_ = std::chrono::steady_clock::now();

  if (skipped > 0) {
    _send(LogLine{QStringLiteral("%1 arquivo(s) já existem na saída e foram pulados.").arg(skipped),
                  QStringLiteral("warn")});
  }
  if (total == 0) {
    _send(LogLine{QStringLiteral("Nada para renderizar."), QStringLiteral("warn")});
    _send(BatchFinished{fresh, false});
    return false;
  }

  // A program killed during an earlier batch left its temporary files in folders that no later
  // render of the same name may ever visit (a new run folder each time): every folder this batch
  // writes is cleaned of them, off the caller's thread, before the first render starts.
  QStringList folders;
  QSet<QString> seen;
  for (const std::size_t position : pending_) {
    const QString folder = QFileInfo(paths::native_absolute(jobs_[position].dst)).absolutePath();
    if (!seen.contains(paths::key(folder))) {
      seen.insert(paths::key(folder));
      folders.append(folder);
    }
  }

  running_.store(true);
  _send(BatchStarted{total});
  supervisor_ = std::thread([this, folders = std::move(folders)] {
    name_current_thread(QStringLiteral("batch-monitor"));
    for (const QString& folder : folders) {
      remove_abandoned_temporaries(folder);
    }
    const int count = settings_.workers;
    for (int number = 1; number <= count; ++number) {
      workers_.emplace_back([this, number] {
        name_current_thread(QStringLiteral("render-%1").arg(number));
        lower_thread_for_children();  // its encodes leave the window its turns
        _worker();
      });
    }
    _probe_ahead();
    _supervise();
  });
  return true;
}

void BatchRunner::pause() {
  const std::lock_guard control(control_mutex_);
  {
    std::lock_guard lock(mutex_);
    if (!running_.load() || cancel_.is_set() || !resume_.is_set()) {
      return;
    }
    resume_.clear();
  }
  _send(LogLine{QStringLiteral("Fila pausada — o arquivo atual termina."), QStringLiteral("warn")});
}

void BatchRunner::resume() {
  const std::lock_guard control(control_mutex_);
  {
    std::lock_guard lock(mutex_);
    if (!running_.load() || resume_.is_set()) {
      return;
    }
  }
  // Queued before the workers wake, so the notice comes before the jobs they start. Paused
  // workers cannot end the batch meanwhile, and every other control waits for control_mutex_.
  _send(LogLine{QStringLiteral("Fila retomada."), QStringLiteral("info")});
  std::lock_guard lock(mutex_);
  resume_.set();
}

void BatchRunner::cancel() {
  const std::lock_guard control(control_mutex_);
  {
    std::lock_guard lock(mutex_);
    if (!running_.load() || cancel_.is_set()) {
      return;
    }
    cancel_.set();
    resume_.set();  // paused workers wake up and end
    stats_.cancelled += static_cast<int>(pending_.size());
    for (const std::size_t position : pending_) {
      done_[position] = 1.0;
    }
    pending_.clear();
  }
  _send(LogLine{QStringLiteral("Cancelando… interrompendo o que está em andamento."),
                QStringLiteral("warn")});
}

BatchStats BatchRunner::stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

std::vector<Job> BatchRunner::jobs() const {
  std::lock_guard lock(mutex_);
  return jobs_;
}

std::map<int, double> BatchRunner::lengths() const {
  std::lock_guard lock(mutex_);
  std::map<int, double> by_index;
  for (const auto& [position, seconds] : lengths_) {
    by_index[jobs_[position].index] = seconds;
  }
  return by_index;
}

void BatchRunner::_worker() {
  while (const std::optional<std::size_t> position = _next_job()) {
    _run_one(*position);
  }
}

std::optional<std::size_t> BatchRunner::_next_job() {
  while (!cancel_.is_set()) {
    {
      // A paused batch with nothing left to start ends as it would have unpaused; only
      // cancel and this worker's own pops empty the queue, so it cannot refill meanwhile.
      std::lock_guard lock(mutex_);
      if (pending_.empty()) {
        return std::nullopt;
      }
    }
    resume_.wait();
    std::lock_guard lock(mutex_);
    if (cancel_.is_set() || pending_.empty()) {
      return std::nullopt;
    }
    // pause() clears the flag under this lock: a pause that came after the wake-up wins.
    if (!resume_.is_set()) {
      continue;
    }
    const std::size_t position = pending_.front();
    pending_.pop_front();
    jobs_[position].status = JobStatus::RUNNING;
    return position;
  }
  return std::nullopt;
}

void BatchRunner::_run_one(std::size_t position) {
  // Only this worker writes the job until its JobFinished; its source and destination never
  // change during the batch.
  const Job& job = jobs_[position];
  const int total = stats_.total;  // written by start before any thread existed
  const int index = job.index;
  const QString name = job.name();
  _send(JobStarted{index, total, name});

  std::optional<std::chrono::steady_clock::time_point> last_sent;
  const ProgressCallback on_progress = [&](double fraction) {
    const auto now = std::chrono::steady_clock::now();
    if (last_sent && now - *last_sent < PROGRESS_INTERVAL && fraction < 1.0) {
      return;
    }
    last_sent = now;
    double overall = 0.0;
    {
      std::lock_guard lock(mutex_);
      done_[position] = fraction;
      overall = _overall_locked();
    }
    _send(JobProgress{index, fraction, overall});
  };

  const RenderResult result = _render_safely(position, on_progress);
  if (result.fell_back) {
    _send(LogLine{name + QStringLiteral(": a placa de vídeo falhou, refeito na CPU."),
                  QStringLiteral("warn")});
  }

  double overall = 0.0;
  {
    std::lock_guard lock(mutex_);
    Job& finished = jobs_[position];
    finished.status = result.status;
    finished.error = result.error;
    finished.duration = result.duration;
    done_[position] = 1.0;
    if (result.status == JobStatus::DONE) {
      ++stats_.done;
    } else if (result.status == JobStatus::CANCELLED) {
      ++stats_.cancelled;
    } else {
      ++stats_.failed;
    }
    overall = _overall_locked();
  }
  _send(JobFinished{index, total, name, result.status, result.duration, result.error});
  _send(JobProgress{index, 1.0, overall});
}

// render_job reports every failure as a result; anything that still escapes it fails this job
// only, and the batch goes on.
RenderResult BatchRunner::_render_safely(std::size_t position,
                                         const ProgressCallback& on_progress) {
  const Job& job = jobs_[position];
  const auto started = std::chrono::steady_clock::now();
  std::optional<QString> error;
  try {
    if (render_) {
      return render_(tools_, job, settings_, on_progress, &cancel_);
    }
    return render_job(
        tools_, job, settings_, on_progress, &cancel_, JOB_TIMEOUT, STALL_TIMEOUT,
        [this, position](const QString& source) { return _media_of(position, source); });
  } catch (const std::exception& escaped) {
    error = QString::fromUtf8(escaped.what());
  } catch (...) {
    error = QStringLiteral("erro inesperado ao renderizar");
  }
  return RenderResult{JobStatus::FAILED, seconds_since(started), error, false};
}

double BatchRunner::_overall_locked() const {
  std::vector<double> done;
  std::vector<double> lengths;
  for (const std::size_t position : queued_) {
    const auto rendered = done_.find(position);
    done.push_back(rendered != done_.end() ? rendered->second : 0.0);
    const auto length = lengths_.find(position);
    lengths.push_back(length != lengths_.end() ? length->second : 0.0);
  }
  return weighted_fraction(done, lengths);
}

void BatchRunner::_probe_ahead() {
  std::vector<std::pair<std::size_t, QString>> sources;
  {
    std::lock_guard lock(mutex_);
    for (const std::size_t position : queued_) {
      sources.emplace_back(position, paths::native_absolute(jobs_[position].src));
    }
  }
  for (const auto& [position, source] : sources) {
    if (cancel_.is_set()) {
      return;
    }
    {
      std::lock_guard lock(mutex_);
      Probed& probed = probes_.at(position);
      if (probed.state != Probed::State::WAITING) {
        continue;  // its worker came first and probes it itself
      }
      probed.state = Probed::State::PROBING;
    }
    _probe_into(position, source, PROBE_TIMEOUT_S);
  }
}

std::exception_ptr BatchRunner::_probe_into(std::size_t position, const QString& source,
                                            int timeout_s) {
  const QString stamp = file_stamp(source);
  std::optional<MediaInfo> media;
  double seconds = 0.0;
  std::exception_ptr failure;
  try {
    media = probe(tools_, source, timeout_s);
    seconds = media->duration;
  } catch (const ProbeError&) {
    seconds = -1.0;  // its render fails at the same probe, and says why
    failure = std::current_exception();
  } catch (...) {
    failure = std::current_exception();  // ffprobe did not start: nothing known
  }
  {
    std::lock_guard lock(mutex_);
    if (seconds != 0.0) {
      lengths_[position] = seconds;
    }
    Probed& probed = probes_.at(position);
    probed.state = Probed::State::DONE;
    probed.media = std::move(media);
    probed.stamp = stamp;
  }
  probed_.notify_all();
  return failure;
}

MediaInfo BatchRunner::_media_of(std::size_t position, const QString& source) {
  std::unique_lock lock(mutex_);
  Probed& probed = probes_.at(position);
  if (probed.state == Probed::State::WAITING) {
    probed.state = Probed::State::PROBING;  // the prober passes it by
    lock.unlock();
    if (const std::exception_ptr failure = _probe_into(position, source, DEFAULT_PROBE_TIMEOUT_S)) {
      std::rethrow_exception(failure);
    }
    lock.lock();
  }
  probed_.wait(lock, [&probed] { return probed.state == Probed::State::DONE; });
  const std::optional<MediaInfo> media = probed.media;
  const QString stamp = probed.stamp;
  lock.unlock();
  // A failure ahead may have been the shorter time-out's: the render probes with its own.
  if (media && stamp == file_stamp(source)) {
    return *media;
  }
  return probe(tools_, source);
}

void BatchRunner::_supervise() {
  for (std::thread& worker : workers_) {
    worker.join();
  }
  const std::lock_guard control(control_mutex_);
  BatchFinished finished;
  {
    std::lock_guard lock(mutex_);
    stats_.elapsed = seconds_since(start_time_);
    finished = BatchFinished{stats_, cancel_.is_set()};
    running_.store(false);
    resume_.set();
  }
  _send(finished);
}

void BatchRunner::_stop(bool quiet) {
  if (quiet) {
    quiet_.store(true);
  }
  cancel();
  if (supervisor_.joinable()) {
    supervisor_.join();
  }
}

void BatchRunner::_send(Event event) {
  if (!quiet_.load()) {
    events_.put(std::move(event));
  }
}

}  // namespace cadrilumen
