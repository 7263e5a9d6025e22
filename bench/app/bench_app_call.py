#!/usr/bin/env python3
"""What an audio call costs the whole program against baresip, in repeated pairs of alternating order.

Each pair starts zavrel afresh, signed in under Xvfb at scripts/local-registrar (the end-to-end test's
walk), and a baresip callee that answers by itself and offers one codec, so that every call uses it.
Three calls are then measured one after the other to that callee: zavrel calling from the Keypad
(the null audio device), a plain baresip caller, and a fair baresip caller that also runs its speex
preprocessor (speex_pp: denoise and gain control, the work our call does on the microphone; Debian's
baresip ships no echo canceller, its echo.so answers calls with their own sound). Even pairs run ours
first, odd pairs the references first (in reverse order), so that neither side always gets the quieter
moment of a shared machine. All callers send silence (zavrel's null device, a file for baresip).

For each codec and reference it prints the median and range of the per-pair ratios (our CPU over the
reference's), both sides' CPU, wake-ups (voluntary context switches of all threads) and RSS, then our
threads by name: CPU and wake-ups per second (median over the pairs). CPU time comes from the
scheduler's per-thread nanoseconds, not from clock ticks. The load average is printed with each row:
on a loaded machine the range says how far to trust the median.

The idle row ("idle" among the codecs) measures the signed-in program at rest on its Keypad, beside a
registered baresip at rest (the plain reference), in the same alternating pairs: what being signed in
costs while nothing happens, and which threads still wake.

With ZAVREL_BENCH_PROFILE=FOLDER, `perf record -g` then samples our first call for as long again
(after its measurement, so as not to weigh on it) into FOLDER/<codec>.perf.data.

usage: bench_app_call.py ZAVREL_BINARY SOURCE_DIR [--short] [--pairs N] [--seconds S] [CODEC...|idle]
  (run it in tests/support/loopback-only; --short: 2 pairs of 3 s calls, to check that it works)
"""
import argparse
import os
import signal
import statistics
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

# The codecs of the rows: baresip's module, the rate of its sound files.
CODECS = {"PCMU": ("g711.so", 8000), "opus": ("opus.so", 48000)}

# The references: their name in the rows and the baresip modules they add to the codec's.
REFERENCES = (("baresip", ()), ("baresip+speex_pp", ("speex_pp.so",)))


def threads(pid):
    """{thread id: (name, CPU ms, wake-ups)} of the process."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        base = "/proc/%d/task/%s/" % (pid, tid)
        try:
            name = open(base + "comm").read().strip()
            wakeups = next(int(line.split()[1]) for line in open(base + "status")
                           if line.startswith("voluntary_ctxt_switches:"))
            cpu_ms = int(open(base + "schedstat").read().split()[0]) / 1e6
            out[tid] = (name + (" (main)" if tid == str(pid) else ""), cpu_ms, wakeups)
        except (OSError, StopIteration, ValueError, IndexError):
            continue
    return out


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:")) / 1024


def measure(pid, seconds):
    """The process over `seconds`: {"cpu": ms/s, "wakeups": /s, "rss": MB, "threads": {name: (ms/s,
    wake-ups/s)}} (threads of one name summed; one that started meanwhile counts from 0, one that ended
    meanwhile is not counted)."""
    before, t0 = threads(pid), time.monotonic()
    time.sleep(seconds)
    after, elapsed = threads(pid), time.monotonic() - t0
    by_name, cpu_total, wakeups_total = {}, 0.0, 0
    for tid, (name, cpu, wakeups) in after.items():
        cpu0, wakeups0 = before[tid][1:] if tid in before else (0.0, 0)
        cpu_total += cpu - cpu0
        wakeups_total += wakeups - wakeups0
        c, w = by_name.get(name, (0.0, 0.0))
        by_name[name] = (c + (cpu - cpu0) / elapsed, w + (wakeups - wakeups0) / elapsed)
    return {"cpu": cpu_total / elapsed, "wakeups": wakeups_total / elapsed, "rss": rss_mb(pid),
            "threads": by_name, "load": os.getloadavg()[0]}


def baresip(folder, user, port, sound, codec, modules=()):
    module, rate = CODECS[codec]
    os.makedirs(folder)
    with open(os.path.join(folder, "config"), "w") as f:
        f.write("sip_listen 127.0.0.1:0\nnet_interface 127.0.0.1\nmodule_path /usr/lib/baresip/modules\n"
                "module stdio.so\nmodule %s\nmodule aufile.so\n%smodule_app account.so\nmodule_app menu.so\n"
                "audio_source aufile,%s\naudio_player aufile,%s/received.wav\nausrc_srate %d\n"
                "auplay_srate %d\nausrc_channels 1\nauplay_channels 1\n"
                % (module, "".join("module %s\n" % m for m in modules), sound, folder, rate, rate))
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


def silence_file(path, rate, seconds):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"\0\0" * rate * int(seconds))


def idle_pair(binary, source_dir, seconds, ours_first):
    """One pair at rest: {"ours": measure(...), "baresip": measure(...)}."""
    work = tempfile.mkdtemp(prefix="zavrel-bench-idle.")
    peers, row = [], {}

    def ours(app, screen):
        screen.click(e.WIDTH // 2, e.HEIGHT - 20)  # the Keypad, as the calls start from it
        time.sleep(3)  # past sign-in's own work (presence, contacts, the screen's first draw)
        row["ours"] = measure(app.process.pid, seconds)

    def reference(port):
        caller = baresip(os.path.join(work, "baresip"), "01001", port, "/dev/null", "PCMU")
        peers.append(caller)
        time.sleep(3)
        row["baresip"] = measure(caller.pid, seconds)
        stop(caller)

    def rest(app, screen, port):
        if ours_first:
            ours(app, screen)
            reference(port)
        else:
            reference(port)
            ours(app, screen)

    shots = os.path.join(work, "screenshots")
    os.makedirs(shots)
    try:
        e.run(binary, source_dir, work, shots, signed_in=rest)
    finally:
        for p in peers:
            stop(p)
    return row


def pair(binary, source_dir, seconds, codec, ours_first, profiles):
    """One pair: {"ours": measure(...), reference name: measure(...)}."""
    work = tempfile.mkdtemp(prefix="zavrel-bench-call.")
    silence = os.path.join(work, "silence.wav")
    silence_file(silence, CODECS[codec][1], 4 * seconds + 120)  # outlasts the pair's three calls
    peers, row = [], {}

    def ours(app, screen):
        screen.click(e.WIDTH // 2, e.HEIGHT - 20)  # the Keypad
        for digit in "01002":
            screen.click(*KEYS[digit])
        # The key tones end before the call is measured: their device closes with them.
        e.wait_for(lambda: not e.audio_threads(app.process.pid), 30, "the key tones to end")
        screen.click(*AUDIO_CALL)
        e.wait_for(lambda: e.audio_threads(app.process.pid), 30, "the call's audio")
        time.sleep(2)  # past the call's start
        row["ours"] = measure(app.process.pid, seconds)
        if profiles:
            os.makedirs(profiles, exist_ok=True)
            subprocess.run(["perf", "record", "-q", "-g", "-o", os.path.join(profiles, codec + ".perf.data"),
                            "-p", str(app.process.pid), "--", "sleep", str(seconds)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        app.stop()  # its call ends with it

    def reference(name, modules, user, port):
        folder = os.path.join(work, name)
        caller = baresip(folder, user, port, silence, codec, modules)
        peers.append(caller)
        caller.stdin.write(b"d 01002\n")
        caller.stdin.flush()
        e.wait_for(lambda: "Call established" in open(os.path.join(folder, "output.txt")).read(), 30,
                   "the %s call" % name)
        time.sleep(2)
        row[name] = measure(caller.pid, seconds)
        stop(caller)

    def calls(app, screen, port):
        peers.append(baresip(os.path.join(work, "callee"), "01002", port, silence, codec))
        # The registrar knows two accounts: the callers share ours (a second contact when ours is up).
        references = [(name, modules, "01001") for name, modules in REFERENCES]
        if ours_first:
            ours(app, screen)
            for name, modules, user in references:
                reference(name, modules, user, port)
        else:
            for name, modules, user in reversed(references):
                reference(name, modules, user, port)
            ours(app, screen)

    shots = os.path.join(work, "screenshots")
    os.makedirs(shots)
    try:
        e.run(binary, source_dir, work, shots, signed_in=calls)
    finally:
        for p in peers:
            stop(p)
    return row


def spread(values, form="%.1f"):
    """median (min-max) of the values."""
    return (form + " (" + form + "-" + form + ")") % (statistics.median(values), min(values), max(values))


def report(codec, rows, references=REFERENCES, row_name="BM_AppAudioCall/"):
    loads = [r["ours"]["load"] for r in rows]
    for name, _ in references:
        # A reference at rest may use no measurable CPU at all: its ratio is then left out.
        ratios = [r["ours"]["cpu"] / r[name]["cpu"] for r in rows if r[name]["cpu"] > 0] or [float("nan")]
        print(row_name + "%s/%s pairs=%d ours_over_ref=%s ours_cpu_ms_per_s=%s ref_cpu_ms_per_s=%s "
              "ours_wakeups_per_s=%s ref_wakeups_per_s=%s ours_rss_mb=%s ref_rss_mb=%s load_1min=%.1f-%.1f"
              % (codec, name, len(rows), spread(ratios, "%.2f"), spread([r["ours"]["cpu"] for r in rows]),
                 spread([r[name]["cpu"] for r in rows]), spread([r["ours"]["wakeups"] for r in rows], "%.0f"),
                 spread([r[name]["wakeups"] for r in rows], "%.0f"), spread([r["ours"]["rss"] for r in rows], "%.0f"),
                 spread([r[name]["rss"] for r in rows], "%.0f"), min(loads), max(loads)))
    names = sorted({n for r in rows for n in r["ours"]["threads"]})
    for n in names:
        cpu = [r["ours"]["threads"].get(n, (0.0, 0.0))[0] for r in rows]
        wakeups = [r["ours"]["threads"].get(n, (0.0, 0.0))[1] for r in rows]
        if max(cpu) >= 0.05 or max(wakeups) > 0:
            print("  %-24s %s ms/s %s wake-ups/s" % (n, spread(cpu), spread(wakeups)))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary")
    parser.add_argument("source_dir")
    parser.add_argument("codecs", nargs="*", help=" ".join(CODECS))
    parser.add_argument("--short", action="store_true", help="2 pairs of 3 s calls")
    parser.add_argument("--pairs", type=int)
    parser.add_argument("--seconds", type=float)
    args = parser.parse_intermixed_args()
    if any(c not in CODECS and c != "idle" for c in args.codecs):
        parser.error("codecs: " + " ".join(CODECS) + " idle")
    pairs = args.pairs or (2 if args.short else 5)
    seconds = args.seconds or (3 if args.short else 10)
    binary, source_dir = os.path.abspath(args.binary), os.path.abspath(args.source_dir)
    profiles = os.environ.get("ZAVREL_BENCH_PROFILE")
    for codec in args.codecs or list(CODECS) + ["idle"]:
        if codec == "idle":
            rows = [idle_pair(binary, source_dir, seconds, i % 2 == 0) for i in range(pairs)]
            report("signed_in", rows, (("baresip", ()),), "BM_AppIdle/")
            continue
        rows = [pair(binary, source_dir, seconds, codec, i % 2 == 0, profiles if i == 0 else None)
                for i in range(pairs)]
        report(codec, rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
