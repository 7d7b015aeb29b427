#include "platform/slurm_step_runner.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>

#include "base/archive_paths.h"
#include "base/text_format.h"
#include "base/text_scan.h"
#include "platform/file_utils.h"

namespace qm {
namespace {

constexpr std::uint64_t mebibyte = 1024 * 1024;

// A variable's value as a number, when it is set and is one.
std::optional<std::uint64_t> whole_number(const std::optional<std::string>& text) {
  return text ? qm::whole_number(*text) : std::nullopt;
}

unsigned at_least_one(std::optional<std::uint64_t> value) {
  if (!value || *value == 0) return 1;
  return static_cast<unsigned>(std::min<std::uint64_t>(*value, 1u << 20));
}

// The line srun writes when the program of the step ended by itself: "srun: error: <node>:
// task 0: Exited with exit code <n>".
std::optional<int> task_exit_code(std::string_view line) {
  constexpr std::string_view marker = ": task 0: Exited with exit code ";
  const std::size_t at = line.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view number = line.substr(at + marker.size());
  int code = 0;
  const auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), code);
  if (error != std::errc() || stop != number.data() + number.size()) return std::nullopt;
  return code;
}

// Slurm's lines for a step it killed for exceeding its memory: slurmstepd's "Detected 1
// oom-kill event(s) in StepId=5.3 ..." and srun's "node3: task 0: Out Of Memory".
bool is_out_of_memory_line(std::string_view line) {
  return line.find("oom-kill") != std::string_view::npos || line.find("Out Of Memory") != std::string_view::npos;
}

}  // namespace

std::optional<slurm_allocation> find_slurm_allocation(const environment_lookup& environment) {
  const std::optional<std::string> job = environment("SLURM_JOB_ID");
  if (!job || job->empty()) return std::nullopt;
  slurm_allocation allocation;
  allocation.job_id = *job;
  // Each step takes one CPU: the job's tasks times the CPUs each task was given.
  std::optional<std::uint64_t> tasks = whole_number(environment("SLURM_NTASKS"));
  if (!tasks) tasks = whole_number(environment("SLURM_NPROCS"));
  allocation.tasks = at_least_one(tasks) * at_least_one(whole_number(environment("SLURM_CPUS_PER_TASK")));
  allocation.cpus_here = at_least_one(whole_number(environment("SLURM_CPUS_ON_NODE")));
  // Slurm gives memory in MB (its MB are mebibytes).
  if (const auto per_node = whole_number(environment("SLURM_MEM_PER_NODE"))) {
    allocation.memory_per_node = *per_node * mebibyte;
  } else if (const auto per_cpu = whole_number(environment("SLURM_MEM_PER_CPU"))) {
    allocation.memory_per_node = *per_cpu * mebibyte * allocation.cpus_here;
  }
  return allocation;
}

std::optional<slurm_allocation> current_slurm_allocation() {
  return find_slurm_allocation([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

namespace {

// The memory a step is given: a step cannot have more than the job has on a node; asking
// more would only be refused.
std::uint64_t step_memory(std::uint64_t wanted, const slurm_allocation& allocation) {
  return allocation.memory_per_node > 0 ? std::min(wanted, allocation.memory_per_node) : wanted;
}

}  // namespace

std::optional<std::uint64_t> more_step_memory(std::uint64_t memory, const slurm_allocation& allocation) {
  const std::uint64_t had = std::max(step_memory(memory, allocation), mebibyte);  // srun's --mem is at least 1M
  if (allocation.memory_per_node > 0 && had >= allocation.memory_per_node) return std::nullopt;
  return step_memory(had > UINT64_MAX / 2 ? UINT64_MAX : had * 2, allocation);
}

run_request step_request(const run_request& request, const slurm_allocation& allocation, const std::string& launcher,
                         std::optional<std::uint64_t> wanted) {
  const std::uint64_t memory = step_memory(wanted.value_or(request.memory_estimate), allocation);
  const std::uint64_t memory_mb = std::max<std::uint64_t>(1, (memory + mebibyte - 1) / mebibyte);
  run_request step;
  step.program = launcher;
  // One task on one CPU that no other step shares, with the run's memory; no messages of
  // srun's own but errors; output as it comes (the progress figures end no lines); one
  // Ctrl-C ends the step at once.
  step.args = {"--ntasks=1",
               "--nodes=1",
               "--cpus-per-task=1",
               "--exact",
               "--mem=" + std::to_string(memory_mb) + "M",
               "--quiet",
               "--unbuffered",
               "--quit-on-interrupt",
               "--job-name=quillmark-7zip",
               "--"};
  // The step starts in the run's working folder: a program named by a relative path is
  // found from here.
  const bool has_folder = request.program.find('/') != std::string::npos;
  step.args.push_back(has_folder ? path_text(std::filesystem::absolute(path_from_text(request.program)))
                                 : request.program);
  step.args.insert(step.args.end(), request.args.begin(), request.args.end());
  step.working_dir = request.working_dir;
  step.output = request.output;
  step.memory_estimate = request.memory_estimate;
  step.data_bytes = request.data_bytes;
  step.ask_to_stop = true;
  step.stop_at = request.stop_at;  // srun is asked to cancel the step then
  return step;
}

step_end read_step_end(const run_result& srun) {
  step_end end;
  if (srun.exit_status < 0) {
    end.slurm_failed = true;
    end.slurm_message = srun.error_text.empty() ? "srun could not be started" : one_line(srun.error_text);
    return end;
  }
  std::string slurm_lines;
  std::string program_lines;
  std::optional<int> exit_code;
  bool step_error = false;  // slurmstepd's own: the program could not be started there
  bool out_of_memory = false;
  std::string_view rest = srun.error_text;
  while (!rest.empty()) {
    const std::size_t stop = rest.find('\n');
    std::string_view line = rest.substr(0, stop);
    rest.remove_prefix(stop == std::string_view::npos ? rest.size() : stop + 1);
    const bool from_slurm = starts_with(line, "srun: ") || starts_with(line, "slurmstepd");
    if (!from_slurm) {
      program_lines.append(line).append("\n");
      continue;
    }
    if (starts_with(line, "slurmstepd")) step_error = true;
    if (is_out_of_memory_line(line)) out_of_memory = true;
    if (const auto code = task_exit_code(line)) {
      exit_code = code;
      continue;
    }
    if (!slurm_lines.empty()) slurm_lines += "; ";
    slurm_lines += one_line(std::string(line));
  }
  const bool program_ended = srun.exit_status == 0 || (exit_code && *exit_code == srun.exit_status);
  if (program_ended && !step_error) {
    end.archiver.exit_status = srun.exit_status;
    end.archiver.error_text = program_lines;
    end.archiver.interrupted = srun.interrupted;
    return end;
  }
  end.slurm_failed = true;
  end.out_of_memory = out_of_memory;
  end.slurm_message = slurm_lines.empty() ? "srun ended with status " + std::to_string(srun.exit_status) : slurm_lines;
  return end;
}

slurm_step_runner::slurm_step_runner(runner& inner, slurm_allocation allocation, step_policy policy,
                                     pause_function pause)
    : inner_(inner), allocation_(std::move(allocation)), policy_(std::move(policy)), pause_(std::move(pause)) {}

slurm_step_runner::slurm_step_runner(runner& inner, slurm_allocation allocation, step_policy policy)
    : slurm_step_runner(inner, std::move(allocation), std::move(policy), pause_unless) {}

bool slurm_step_runner::runs_here(const run_request& request) const {
  // A run that compresses nothing (a listing, an extraction, a test) is short, or reads
  // what only this node may hold.
  return request.data_bytes == 0 || request.data_bytes < policy_.send_from_bytes;
}

run_result slurm_step_runner::run(const run_request& request, const output_sink& on_output) {
  return runs_here(request) ? run_here(request, on_output) : run_as_step(request, on_output);
}

// The runs that stay here share this node's CPUs of the allocation, not the whole job's.
run_result slurm_step_runner::run_here(const run_request& request, const output_sink& on_output) {
  {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return running_here_ < allocation_.cpus_here; });
    ++running_here_;
  }
  run_result result = inner_.run(request, on_output);
  {
    std::lock_guard lock(mutex_);
    --running_here_;
  }
  freed_.notify_one();
  return result;
}

run_result slurm_step_runner::run_as_step(const run_request& request, const output_sink& on_output) {
  // Ctrl-C and the run's stop time end a pause, and no attempt starts after them.
  const auto stop_early = [&] {
    return inner_.interrupt_requested() || (request.stop_at && std::chrono::steady_clock::now() >= *request.stop_at);
  };
  std::uint64_t memory = request.memory_estimate;
  std::chrono::milliseconds pause = policy_.first_pause;
  std::string message;
  // A step is one task on one CPU of the allocation, held from its start to its end: its cost
  // is its wall time x 1 CPU (srun's own processor time here is not the work's), over every
  // attempt, lost ones included.
  double step_seconds = 0;
  const auto charged = [&](run_result result) {
    result.cpu_seconds = step_seconds;
    return result;
  };
  const unsigned attempts = std::max(1u, policy_.attempts);
  // Slurm's failures and the steps killed for their memory are counted apart: a step that
  // needs more memory gets it up to the node's, whatever failed before.
  unsigned failures = 0;
  unsigned doublings = 0;
  for (;;) {
    const auto started = std::chrono::steady_clock::now();
    const run_result srun = inner_.run(step_request(request, allocation_, policy_.launcher, memory), on_output);
    step_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Ended on purpose: no failure of Slurm's, nothing to retry.
    if (srun.interrupted || srun.out_of_time) return charged(srun);
    step_end end = read_step_end(srun);
    if (!end.slurm_failed) return charged(end.archiver);
    message = end.slurm_message;
    // What a lost step wrote must not be taken for the start of the next attempt's archive.
    if (!request.output.empty()) policy_.remove_output(request.output);
    if (end.out_of_memory) {
      // The run needs more than it was given. With all the node has (with no limit known,
      // after memory_doublings), it fails as it would on one machine that lacks the memory:
      // the trial is lost, the input goes on.
      const std::optional<std::uint64_t> more = more_step_memory(memory, allocation_);
      if (!more || (allocation_.memory_per_node == 0 && doublings == policy_.memory_doublings)) {
        run_result lost;
        lost.exit_status = policy_.out_of_memory_status;
        lost.error_text = format_text("the job step ran out of memory with %" PRIu64 " MiB: ",
                                      (step_memory(memory, allocation_) + mebibyte - 1) / mebibyte) +
                          message;
        return charged(lost);
      }
      memory = *more;
      ++doublings;
    } else if (++failures == attempts) {
      break;
    } else {
      pause_(pause, stop_early);
      pause *= 2;
    }
    if (stop_early()) {
      run_result ended;
      (inner_.interrupt_requested() ? ended.interrupted : ended.out_of_time) = true;
      return charged(ended);
    }
  }
  run_result failed;
  failed.exit_status = 1;
  failed.launch_error =
      "Slurm could not run the job step (" + std::to_string(failures + doublings) + " attempts): " + message;
  return charged(failed);
}

void pause_unless(std::chrono::milliseconds pause, const std::function<bool()>& stop_early) {
  const auto end = std::chrono::steady_clock::now() + pause;
  for (auto now = std::chrono::steady_clock::now(); now < end && !stop_early();
       now = std::chrono::steady_clock::now()) {
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(50)));
  }
}

}  // namespace qm
