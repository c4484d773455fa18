# Sourced by the steps in scripts/test.d (its name keeps it out of
# scripts/test.sh's loop over them): how the sanitized build is run.

# Every report ends the run with a failing status and a stack trace,
# leaks included.
sanitizer_options=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)

# sanitized [NAME=VALUE...] COMMAND [ARGS...]: COMMAND with those options.
sanitized() {
  env "${sanitizer_options[@]}" "$@"
}

# sanitized_desktop [NAME=VALUE...] COMMAND [ARGS...]: the same, with the
# desktop's LeakSanitizer suppressions (the leaks of the libraries SDL loads).
desktop_suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/platform/desktop/tests/lsan.supp
sanitized_desktop() {
  sanitized LSAN_OPTIONS="suppressions=$desktop_suppressions:print_suppressions=0" "$@"
}
