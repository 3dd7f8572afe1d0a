#!/usr/bin/env bash
# The network scripts/netsora makes for the demo: run its namespace part with a stand-in for the
# program, which checks from inside that the links carry the simulated interfaces' addresses, that
# ARP finds the cameras' addresses in use and a free one free, and that the cameras' addresses
# follow the network the simulator writes when it changes. Exit 77: no namespace here.
# Usage: demo-network.sh SCRIPT NETWORK_LISTER PRODUCER_FOLDER ARP_PROBE
set -euo pipefail

if [[ ${1:-} == --stand-in ]]; then
    probe=$2
    shift 2
    failed=0
    check() { # WHAT EXPECTED ACTUAL
        if [[ $3 != "$2" ]]; then
            echo "FAILED: $1: expected '$2', got '$3'"
            failed=1
        else
            echo "ok: $1"
        fi
    }
    check "arguments reach the program" "-devel -pnp" "$*"
    check "the network list stays with the script" "" "${NETSORA_DEMO_NETWORK:-}"
    for link in "SimIf0 192.168.10.1/24" "SimIf1 10.20.0.1/16"; do
        read -r name address <<<"$link"
        check "$name's address" "$address" \
            "$(ip -o -4 addr show dev "$name" 2>&1 | awk '{print $4}')"
    done
    for pair in "192.168.10.1 192.168.10.11 0" "192.168.10.1 192.168.10.13 0" \
        "10.20.0.1 10.20.0.104 0" "10.20.0.1 10.20.0.15 0" "192.168.10.1 192.168.10.2 1" \
        "10.20.0.1 10.20.0.2 1"; do
        read -r own candidate expected <<<"$pair"
        answer=$("$probe" "$own" "$candidate")
        check "ARP for $candidate from $own" "$expected" "${answer%% *}"
        if [[ $expected == 0 && $answer == *" 00:00:00:00:00:00" ]]; then
            echo "FAILED: $candidate answered without a MAC address"
            failed=1
        fi
    done
    # The simulator in the program writes its network when it changes (here: KX0002 forced onto
    # 192.168.10.2, KX0001 moved to 192.168.10.50, KX0005 unplugged); the peer follows.
    if [[ -z ${SIMGEV_NETWORK_FILE:-} || ! -f $SIMGEV_NETWORK_FILE ]]; then
        echo "FAILED: the simulator is given no file for its network"
        exit 1
    fi
    printf '%s\n' "interface SimIf0 192.168.10.1 255.255.255.0" \
        "interface SimIf1 10.20.0.1 255.255.0.0" \
        "camera SimGev-KX0001 SimIf0 192.168.10.50 255.255.255.0" \
        "camera SimGev-KX0002 SimIf0 192.168.10.2 255.255.255.0" \
        "camera SimGev-KX0003 SimIf0 192.168.10.13 255.255.255.0" \
        "camera SimGev-KX0004 SimIf1 10.20.0.104 255.255.0.0" >"$SIMGEV_NETWORK_FILE.new"
    mv "$SIMGEV_NETWORK_FILE.new" "$SIMGEV_NETWORK_FILE"
    for _ in $(seq 50); do
        answer=$("$probe" 192.168.10.1 192.168.10.2)
        [[ ${answer%% *} == 0 ]] && break
        sleep 0.1
    done
    for pair in "192.168.10.1 192.168.10.2 0" "192.168.10.1 192.168.10.50 0" \
        "192.168.10.1 192.168.10.11 1" "10.20.0.1 10.20.0.15 1" "10.20.0.1 10.20.0.104 0"; do
        read -r own candidate expected <<<"$pair"
        answer=$("$probe" "$own" "$candidate")
        check "after the change, ARP for $candidate from $own" "$expected" "${answer%% *}"
    done
    exit $failed
fi

script=$1 lister=$2 producers=$3 probe=$4
skip() {
    echo "skipped: $*"
    exit 77
}
for tool in unshare nsenter ip; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
done
if unshare --user --map-root-user --net true 2>/dev/null; then
    namespace=(unshare --user --map-root-user --net)
elif [[ $(id -u) == 0 ]] && unshare --net true 2>/dev/null; then
    namespace=(unshare --net)
else
    skip "neither a user namespace nor root to make a network namespace"
fi
"${namespace[@]}" ip link add kxa type veth peer name kxb 2>/dev/null ||
    skip "no veth link can be made in a network namespace here"

build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
mkdir "$build/bin"
printf '#!/usr/bin/env bash\nexec bash %q --stand-in %q "$@"\n' "$(realpath "$0")" "$probe" \
    >"$build/bin/netsora"
chmod +x "$build/bin/netsora"

network=$("$lister" "$producers")
NETSORA_DEMO_NETWORK=$network KX_BUILD_DIR=$build \
    "${namespace[@]}" "$script" --inside-namespace -devel -pnp
