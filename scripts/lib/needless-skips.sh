# Under CI (CI=true) a test skipped for want of something this machine has is a failure: the skip
# would hide that the test never ran. Sourced by scripts/test, not run.
#
# What a test may be skipped for, how this machine is asked whether it has it, and how the skip shows:
#   network namespaces  unshare -n (or -rn) and a veth pair, as tests/lansync/in-netns.sh makes them;
#                       the tests labelled netns then exit 77 (CTest: "Skipped")
#   a mount namespace   unshare -m and a tmpfs mounted in it, as the recording tests' small disk is made;
#                       its rows say "a small disk cannot be made here"
#   no sanitizer        the tests run in the unsanitized build (orvane_run_unsanitized_tests): any
#                       skip there

orvane_can_make_netns() {
    local probe='ip link add probeA type veth peer name probeB'
    command -v unshare >/dev/null && command -v ip >/dev/null || return 1
    unshare -n sh -c "$probe" 2>/dev/null || unshare -rn sh -c "$probe" 2>/dev/null
}

orvane_can_mount_tmpfs() {
    command -v unshare >/dev/null || return 1
    local folder
    folder="$(mktemp -d)" || return 1
    unshare -m sh -c "mount --make-rprivate / && mount -t tmpfs -o size=1m none '$folder'" 2>/dev/null
    local status=$?
    rmdir "$folder" 2>/dev/null
    return $status
}

# Reads a CTest run: $1 its output (the list of tests that did not run), $2 its LastTest.log (each
# test's output), $3 its build folder. Names each needless skip; false when there is one. Nothing
# outside CI.
orvane_fail_needless_skips() {
    local output="$1" log="$2" build="$3" failed=0 test
    [ "${CI:-}" = true ] || return 0
    if orvane_can_make_netns; then
        local netns skipped
        # From CTest's own files: asking ctest would write over the run's log.
        netns="$(find "$build" -name CTestTestfile.cmake -exec grep -h '^set_tests_properties(.*LABELS "[^"]*netns' {} + |
            sed 's/^set_tests_properties(\[=\[\([^]]*\)\]=\] .*/\1/')"
        skipped="$(awk '/The following tests did not run:/ { list = 1; next }
                        list && /\(Skipped\)/ { print $3 }' "$output")"
        for test in $skipped; do
            if printf '%s\n' "$netns" | grep -qxF "$test"; then
                echo "error: $test was skipped, but network namespaces can be made on this machine" >&2
                failed=1
            fi
        done
    fi
    if orvane_can_mount_tmpfs && grep -E "^SKIP .*a small disk cannot be made here" "$log" >&2; then
        echo "error: the rows above were skipped, but a mount namespace with a tmpfs can be made here" >&2
        failed=1
    fi
    return $failed
}

# Runs the tests of $1 (a build made with ORVANE_ONLY_TESTS, without sanitizers) with the remaining
# arguments for ctest; under CI a skip there is a failure, as nothing keeps them from running.
orvane_run_unsanitized_tests() {
    local build="$1"
    shift
    local log="$build/Testing/Temporary/LastTest.log"
    (cd "$build" && ctest --output-on-failure --test-output-size-passed 1048576 "$@") || return 1
    if [ "${CI:-}" = true ] && [ -f "$log" ] && grep -E "^SKIP " "$log" >&2; then
        echo "error: the rows above were skipped in the build without sanitizers, where they can run" >&2
        return 1
    fi
}
