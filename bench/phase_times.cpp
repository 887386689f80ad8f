// Times each phase of one sort in milliseconds, as the program runs them, and counts the fresh
// memory each touches (its minor page faults: on a virtual machine a first touch is dear):
//   velatr_phase_times FILE [switches...]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "sort/line_order.h"
#include "sort/line_table.h"
#include "sort/output_file.h"
#include "sort/run_settings.h"

namespace {

using clock_type = std::chrono::steady_clock;

double milliseconds_since(clock_type::time_point& from) {
  clock_type::time_point now = clock_type::now();
  double ms = std::chrono::duration<double, std::milli>(now - from).count();
  from = now;
  return ms;
}

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double megabytes_of_pages(long pages) {
  return static_cast<double>(pages) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

// The MB of pages touched for the first time since `from`, which moves on to now.
double fresh_mb_since(long& from) {
  long now = minor_faults();
  double mb = megabytes_of_pages(now - from);
  from = now;
  return mb;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: velatr_phase_times FILE [switches...]\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    apply_switch(argv[i]);
  }
  long faults = minor_faults();
  clock_type::time_point t = clock_type::now();
  // The output is found and prepared before the work, as the program does: counted in
  // "allocate".
  std::string out = std::string(argv[1]) + ".phase-times.out";
  output_target output = find_output(out.c_str());
  if (prepare_output(output) != write_status::ok) {
    std::fprintf(stderr, "cannot prepare %s\n", out.c_str());
    return 1;
  }
  int fd = -1;
  int32_t size = 0;
  if (open_sized_input(argv[1], &fd, &size) != open_status::ok) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    discard_output(output);
    return 1;
  }
  if (allocate_buffers(size) != buffer_status::ok) {
    discard_output(output);
    return 1;
  }
  double allocate = milliseconds_since(t);
  double allocate_mb = fresh_mb_since(faults);
  if (read_input(fd) != read_status::ok) {
    discard_output(output);
    return 1;
  }
  double read = milliseconds_since(t);
  double read_mb = fresh_mb_since(faults);
  if (split_lines() != split_status::ok) {
    discard_output(output);
    return 1;
  }
  double split = milliseconds_since(t);
  double split_mb = fresh_mb_since(faults);
  if (!order_lines(line_table, line_count, input_size)) {
    discard_output(output);
    return 1;
  }
  double sort = milliseconds_since(t);
  double sort_mb = fresh_mb_since(faults);
  // The output is written as it is assembled, as the program does.
  output_cursor assembly;
  if (write_output(output, output_source{next_output_piece, &assembly}) != write_status::ok) {
    return 1;
  }
  double write = milliseconds_since(t);
  double write_mb = fresh_mb_since(faults);
  std::remove(out.c_str());
  // The fresh memory after the times, in words that bench/run.sh does not take for a phase's
  // milliseconds; "whole" counts the process's start too.
  std::printf(
      "allocate %.0f  read %.0f  split %.0f  sort %.0f  write %.0f ms  (%d lines)  fresh MB "
      "allocate=%.1f read=%.1f split=%.1f sort=%.1f write=%.1f whole=%.1f\n",
      allocate, read, split, sort, write, line_count, allocate_mb, read_mb, split_mb, sort_mb,
      write_mb, megabytes_of_pages(minor_faults()));
  return 0;
}
