#!/usr/bin/env python3
"""What an audio call costs the whole program: zavrel, signed in under Xvfb at scripts/local-registrar
(the end-to-end test's walk), calls a baresip callee from the Keypad (PCMU, the null audio device);
its CPU per second of call is measured, then, in the same run, a baresip caller's through the same
registrar to the same callee (the reference). Both callers send silence (zavrel's null device, a file
of silence for baresip); the callee answers by itself. Prints one row, ours, the reference and their
ratio, then each of our threads' CPU and wake-ups per second (the profile of where the call goes).

usage: bench_app_call.py ZAVREL_BINARY SOURCE_DIR [SECONDS]   (run it in tests/support/loopback-only)
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "app"))
import end_to_end_test as e  # noqa: E402

# The Keypad's keys and its audio call button, at ZAVREL_SCALE 1.
KEYS = {"0": (160, 384), "1": (57, 171), "2": (160, 171)}
AUDIO_CALL = (121, 455)


def ticks_ms(path):
    fields = open(path).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / os.sysconf("SC_CLK_TCK")


def threads(pid):
    """{thread id: (name, CPU ms, wake-ups)} of the process."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        base = "/proc/%d/task/%s/" % (pid, tid)
        try:
            name = open(base + "comm").read().strip()
            wakeups = next(int(line.split()[1]) for line in open(base + "status")
                           if line.startswith("voluntary_ctxt_switches:"))
            out[tid] = (name + (" (main)" if tid == str(pid) else ""), ticks_ms(base + "stat"), wakeups)
        except (OSError, StopIteration):
            continue
    return out


def measure(pid, seconds):
    """CPU ms per second of the process over `seconds`, and its threads' figures per second."""
    before, cpu0, t0 = threads(pid), ticks_ms("/proc/%d/stat" % pid), time.monotonic()
    time.sleep(seconds)
    after, cpu1, elapsed = threads(pid), ticks_ms("/proc/%d/stat" % pid), time.monotonic() - t0
    profile = []
    for tid, (name, cpu, wakeups) in after.items():
        if tid in before and (cpu > before[tid][1] or wakeups > before[tid][2]):
            profile.append((name, (cpu - before[tid][1]) / elapsed, (wakeups - before[tid][2]) / elapsed))
    return (cpu1 - cpu0) / elapsed, sorted(profile)


def baresip(folder, user, port, sound):
    os.makedirs(folder)
    with open(os.path.join(folder, "config"), "w") as f:
        f.write("sip_listen 127.0.0.1:0\nnet_interface 127.0.0.1\nmodule_path /usr/lib/baresip/modules\n"
                "module stdio.so\nmodule g711.so\nmodule aufile.so\nmodule_app account.so\nmodule_app menu.so\n"
                "audio_source aufile,%s\naudio_player aufile,%s/received.wav\nausrc_srate 8000\n"
                "auplay_srate 8000\nausrc_channels 1\nauplay_channels 1\n" % (sound, folder))
    with open(os.path.join(folder, "accounts"), "w") as f:
        f.write("<sip:%s@127.0.0.1:%d>;auth_pass=secret;regint=300;answermode=auto\n" % (user, port))
    out = open(os.path.join(folder, "output.txt"), "w")
    peer = subprocess.Popen(["baresip", "-f", folder], stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT,
                            start_new_session=True)
    e.wait_for(lambda: "200 OK" in open(out.name).read(), 30, "baresip %s registered" % user)
    return peer


def stop(process):
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:  # still unregistering from a registrar that went
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    binary, source_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10
    work = tempfile.mkdtemp(prefix="zavrel-bench-call.")
    silence = os.path.join(work, "silence.wav")
    with wave.open(silence, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(b"\0\0" * 8000 * int(seconds + 30))
    peers, row = [], {}

    def call(app, screen, port):
        peers.append(baresip(os.path.join(work, "callee"), "01002", port, silence))
        screen.click(e.WIDTH // 2, e.HEIGHT - 20)  # the Keypad
        for digit in "01002":
            screen.click(*KEYS[digit])
        # The key tones end before the call is measured: their device closes with them.
        e.wait_for(lambda: not e.audio_threads(app.process.pid), 30, "the key tones to end")
        screen.click(*AUDIO_CALL)
        e.wait_for(lambda: len(e.audio_threads(app.process.pid)) >= 2, 30, "the call's audio")
        time.sleep(2)  # past the call's start
        row["ours"], row["profile"] = measure(app.process.pid, seconds)
        app.stop()
        caller = baresip(os.path.join(work, "caller"), "01001", port, silence)
        peers.append(caller)
        caller.stdin.write(b"d 01002\n")
        caller.stdin.flush()
        e.wait_for(lambda: "Call established" in open(os.path.join(work, "caller", "output.txt")).read(), 30,
                   "the baresip call")
        time.sleep(2)
        row["baresip"], _ = measure(caller.pid, seconds)
        for p in peers:
            stop(p)

    shots = os.path.join(work, "screenshots")
    os.makedirs(shots)
    try:
        e.run(binary, source_dir, work, shots, signed_in=call)
    finally:
        for p in peers:
            stop(p)
    print("BM_AppAudioCall/PCMU ours_cpu_ms_per_s=%.1f baresip_cpu_ms_per_s=%.1f ours_over_baresip=%.2f "
          "load_1min=%.1f" % (row["ours"], row["baresip"], row["ours"] / row["baresip"], os.getloadavg()[0]))
    for name, cpu, wakeups in row["profile"]:
        print("  %-24s %5.1f ms/s %6.1f wake-ups/s" % (name, cpu, wakeups))
    return 0


if __name__ == "__main__":
    sys.exit(main())
