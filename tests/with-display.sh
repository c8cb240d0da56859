#!/bin/sh
# Runs one test on the X display that CTest's resource allocation gave it, so GUI tests running in
# parallel never take window focus from each other. Without an allocation the current DISPLAY stays.
if [ -n "${CTEST_RESOURCE_GROUP_0_DISPLAY:-}" ]; then
    id=$(printf '%s' "$CTEST_RESOURCE_GROUP_0_DISPLAY" | sed -n 's/.*id:d\{0,1\}\([^,;]*\).*/\1/p')
    [ -n "$id" ] && DISPLAY=":$id" && export DISPLAY
fi
exec "$@"
