# Sourced by the benchmark scripts: free loopback ports and a sipp registrar on 127.0.0.1.
#   free_port                                        a free UDP port
#   start_registrar <scenario file> <sipp time-out>   sets $port and $sipp_pid
#   stop_registrar

free_port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

start_registrar() {
    port=$(free_port)
    sipp -sf "$1" -i 127.0.0.1 -p "$port" -mp "$(free_port)" -m 1 -timeout "$2" -nostdin >/dev/null 2>&1 &
    sipp_pid=$!
    # sipp takes from tens of ms to seconds to bind its port; a REGISTER sent before
    # then is lost and only its retransmission 0.5 s (then 1 s) later is answered.
    local hex i
    hex=$(printf ':%04X ' "$port")
    for i in $(seq 500); do
        grep -q "$hex" /proc/net/udp && break
        sleep 0.01
    done
}

stop_registrar() {
    kill "$sipp_pid" 2>/dev/null || true
    wait "$sipp_pid" 2>/dev/null || true
}
