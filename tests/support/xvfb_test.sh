#!/usr/bin/env bash
# Runs a test under an X server of its own. Xvfb chooses a free display
# itself and writes its number once it accepts clients (-displayfd), so
# servers started side by side never race for the same display as
# `xvfb-run -a` does, and the test starts only on a server that is up.
#   xvfb_test.sh [-s WxHxD] command args...
set -u
screen=1280x1024x24
if [ "${1:-}" = "-s" ]; then
    screen=$2
    shift 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/cardenor-xvfb.XXXXXX") || exit 1
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$work/display" 2>"$work/server.log" &
server=$!
stop() {
    kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM

# The number arrives with a newline once the server listens (read takes
# only a whole line).
display=
for _ in $(seq 600); do
    if IFS= read -r display <"$work/display" 2>/dev/null; then break; fi
    if ! kill -0 "$server" 2>/dev/null; then
        echo "xvfb_test: Xvfb ended before it took a display:" >&2
        cat "$work/server.log" >&2
        exit 1
    fi
    sleep 0.05
done
if [ -z "$display" ]; then
    echo "xvfb_test: Xvfb took no display within 30 s:" >&2
    cat "$work/server.log" >&2
    exit 1
fi

DISPLAY=":$display" "$@"
