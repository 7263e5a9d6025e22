#!/usr/bin/env python3
"""What an audio call costs the whole program against baresip, in repeated pairs of alternating order.

Each pair starts zavrel afresh, signed in under Xvfb at scripts/local-registrar (the end-to-end test's
walk), and a baresip callee that answers by itself and offers one codec, so that every call uses it.
Three calls are then measured one after the other to that callee: zavrel calling from the Keypad, a
plain baresip caller, and a fair baresip caller that also runs its speex preprocessor with only what our
engine runs on the microphone (speex_pp with noise suppression alone: its gain control, voice detection
and dereverberation are asked off by speex_pp_as_ours.c, preloaded; Debian's baresip ships no echo
canceller, its echo.so answers calls with their own sound) and whose encoder is set up as ours (Opus for
voice at our bit rate, not baresip's general audio at that of two channels). Even pairs run ours first,
odd pairs the references first (in reverse order), so that neither side always gets the quieter moment of
a shared machine. Every side talks: each says the same spoken text (espeak-ng, repeated) both ways, zavrel
through its file audio device, baresip through aufile, and each writes what it hears to a file, so that
decoding and playout are measured as well as coding. The callee's encoder is set up as ours too, so it
sends every caller the same stream whatever bit rate a caller announces (a fair caller's announced 19
kbit/s once capped what the callee sent it to a fifth of what it sent zavrel). Our engine also denoises
what it plays out, which no reference does.

For each codec and reference it prints the median and range of the per-pair ratios (our CPU over the
reference's) with the mark (audio at most 1.2x, video 1.5x), both sides' CPU, wake-ups (voluntary context switches of all threads) and RSS, then our
threads by name: CPU and wake-ups per second (median over the pairs). CPU time comes from the
scheduler's per-thread nanoseconds, not from clock ticks. The load average is printed with each row:
on a loaded machine the range says how far to trust the median.

The idle row ("idle" among the codecs) measures the signed-in program at rest on its Keypad, beside a
registered baresip at rest (the plain reference), in the same alternating pairs: what being signed in
costs while nothing happens, and which threads still wake. It prints both sides' figures, no ratio: at
rest both spend next to nothing.

The VP8 row is a video call from the Keypad's video button. Every caller sends the same still picture
at 480 x 360, 15 fps and 192 kbit/s (what our video call sends with the default settings on a desktop):
baresip's fakevideo source (three flat stripes, the same in every frame), which the bench grabs once with
baresip's snapshot module and gives zavrel as its camera (ZAVREL_CAMERA=picture:FILE, which frames it at
nine tenths of the size on grey; VP8 is turned on in its settings, as a user would); the callee sends
the same, and every side says the speech of the audio rows. Its references are a baresip caller whose display draws nothing (plain) and one drawing what it
receives with its x11 module into an X server of its own (fair): in the fair row the X server's CPU
counts on both sides (ours draws into the walk's Xvfb), in the plain row only the processes'.

With ZAVREL_BENCH_PROFILE=FOLDER, `perf record -g` then samples our first call (audio or video) for as long again
(after its measurement, so as not to weigh on it) into FOLDER/<codec>.perf.data.

usage: bench_app_call.py ZAVREL_BINARY SOURCE_DIR [--short] [--pairs N] [--seconds S] [CODEC...|VP8|idle]
  (run it in tests/support/loopback-only; --short: 2 pairs of 3 s calls, to check that it works)
"""
import argparse
import collections
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "app"))
import end_to_end_test as e  # noqa: E402

# The Keypad's keys and its audio call button, at ZAVREL_SCALE 1.
KEYS = {"0": (160, 384), "1": (57, 171), "2": (160, 171)}
AUDIO_CALL = (121, 455)
VIDEO_CALL = (199, 455)

# The codecs of the rows: baresip's module; the rate of the call's sound (Opus as ours offers it by
# default: 16 kHz); the settings of every baresip; and those that make its encoder do our encoder's work.
# Ours codes Opus in one channel, for voice (the VoIP application), up to wide band, at the library's own
# bit rate for that (19 kbit/s), so SILK codes even silence into 8-byte frames. Every baresip asks for one
# channel at 16 kHz as ours does, but its encoder is still made for general audio at the bit rate of two
# channels: it codes silence as 3-byte CELT frames at a quarter of SILK's cost. Told the VoIP application
# and our bit rate, it codes the same packets.
Codec = collections.namedtuple("Codec", "module rate settings our_encoding")
CODECS = {"PCMU": Codec("g711.so", 8000, "", ""),
          "opus": Codec("opus.so", 16000, "opus_stereo no\nopus_sprop_stereo no\nopus_samplerate 16000\n",
                        "opus_application voip\nopus_bitrate 19000\n")}

# The references: their name in the rows, the baresip modules they add to the codec's, and whether they
# encode and preprocess as ours does (the fair row) or as baresip does by default (the plain row). The fair
# one's speex_pp runs only what our engine runs on the microphone, noise suppression: the module turns on
# gain control, voice detection and dereverberation too, which a small preloaded library
# (speex_pp_as_ours.c, built by the bench) asks off.
REFERENCES = (("baresip", (), False), ("baresip+speex_pp", ("speex_pp.so",), True))

# Video calls: baresip's module per codec (audio is PCMU); the picture's size, rate and bit rate, those our
# video call sends with the default settings on a desktop; and the references: their name and whether they
# draw what they receive (into an X server of their own).
VIDEO_CODECS = {"VP8": "vp8.so"}
VIDEO_SIZE, VIDEO_FPS, VIDEO_KBPS = (480, 360), 15, 192
VIDEO_REFERENCES = (("baresip", False), ("baresip+x11", True))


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


def measure(pid, seconds, server=None):
    """The process over `seconds`: {"cpu": ms/s, "wakeups": /s, "rss": MB, "threads": {name: (ms/s,
    wake-ups/s)}} (threads of one name summed; one that started meanwhile counts from 0, one that ended
    meanwhile is not counted); with the pid of the X server it draws into, also "server_cpu" (ms/s)."""
    server_before = threads(server) if server else {}
    before, t0 = threads(pid), time.monotonic()
    time.sleep(seconds)
    after, elapsed = threads(pid), time.monotonic() - t0
    server_after = threads(server) if server else {}
    by_name, cpu_total, wakeups_total = {}, 0.0, 0
    for tid, (name, cpu, wakeups) in after.items():
        cpu0, wakeups0 = before[tid][1:] if tid in before else (0.0, 0)
        cpu_total += cpu - cpu0
        wakeups_total += wakeups - wakeups0
        c, w = by_name.get(name, (0.0, 0.0))
        by_name[name] = (c + (cpu - cpu0) / elapsed, w + (wakeups - wakeups0) / elapsed)
    server_cpu = sum(cpu - server_before.get(tid, (None, 0.0))[1] for tid, (_, cpu, _) in server_after.items())
    return {"cpu": cpu_total / elapsed, "wakeups": wakeups_total / elapsed, "rss": rss_mb(pid),
            "threads": by_name, "load": os.getloadavg()[0], "server_cpu": server_cpu / elapsed}


def baresip(folder, user, port, sound, codec, modules=(), video=None, display=None, as_ours=False):
    """A registered baresip; with a video codec's module it also sends fakevideo's picture and shows what
    it receives on the X display `display` (x11), or nowhere (fakevideo) without one. With `as_ours`, its
    encoder and its speex_pp are set up as ours are (the callee's encoder is always: it then sends every
    caller the same stream, whatever bit rate a caller announces)."""
    module, rate, settings, our_encoding = CODECS[codec]
    if as_ours or user == "01002":
        settings += our_encoding
    env = dict(os.environ, DISPLAY=display) if display else dict(os.environ)
    if as_ours and "speex_pp.so" in modules:
        env["LD_PRELOAD"] = speex_pp_as_ours()
    os.makedirs(folder)
    if video:
        modules = tuple(modules) + (video, "fakevideo.so") + (("x11.so",) if display else ())
    with open(os.path.join(folder, "config"), "w") as f:
        f.write("sip_listen 127.0.0.1:0\nnet_interface 127.0.0.1\nmodule_path /usr/lib/baresip/modules\n"
                "module stdio.so\nmodule %s\nmodule aufile.so\n%smodule_app account.so\nmodule_app menu.so\n"
                "audio_source aufile,%s\naudio_player aufile,%s/received.wav\nausrc_srate %d\n"
                "auplay_srate %d\nausrc_channels 1\nauplay_channels 1\n"
                % (module, "".join("module %s\n" % m for m in modules), sound, folder, rate, rate))
        f.write(settings)
        if video:
            f.write("video_source fakevideo,nil\nvideo_display %s,nil\nvideo_size %dx%d\nvideo_fps %d.00\n"
                    "video_bitrate %d\n" % ((("x11" if display else "fakevideo"),) + VIDEO_SIZE + (VIDEO_FPS, VIDEO_KBPS * 1000)))
    with open(os.path.join(folder, "accounts"), "w") as f:
        f.write("<sip:%s@127.0.0.1:%d>;auth_pass=secret;regint=300;answermode=auto\n" % (user, port))
    out = open(os.path.join(folder, "output.txt"), "w")
    peer = subprocess.Popen(["baresip", "-f", folder], stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT,
                            start_new_session=True, env=env)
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


SPEECH = ("Hello, this is a call to test how much the program spends while two people talk. "
          "The weather today is cold and grey, with a little snow in the afternoon. "
          "Could you read me the numbers once more: four, seven, nine, twelve, twenty one. "
          "Thank you, I will send the notes after the meeting, and we talk again on Monday.")


def speech_file(path, rate, seconds):
    """A spoken text (espeak-ng) at `rate`, one channel, repeated to `seconds`: what every side of a call
    says, so that each also decodes and plays out speech."""
    spoken = path + ".once.wav"
    subprocess.run(["espeak-ng", "-v", "en", "-s", "150", "-w", spoken, SPEECH], check=True)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-stream_loop", "-1", "-i", spoken, "-t", str(int(seconds)),
                    "-ar", str(rate), "-ac", "1", "-c:a", "pcm_s16le", path], check=True)


_SHIM = []


def speex_pp_as_ours():
    """The preloaded library of the fair references, built once per run."""
    if not _SHIM:
        out = os.path.join(tempfile.mkdtemp(prefix="zavrel-bench-shim."), "speex_pp_as_ours.so")
        subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", out,
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "speex_pp_as_ours.c"), "-ldl"],
                       check=True)
        _SHIM.append(out)
    return _SHIM[0]


class Talking(e.Zavrel):
    """The walk's program with a microphone that says the bench's speech (the file device), and a
    loudspeaker that writes what it plays into the work folder, as baresip's aufile does."""
    speech = None

    def __init__(self, binary, env, log_path, args=()):
        received = os.path.join(os.path.dirname(log_path), "zavrel-received.wav")
        super().__init__(binary, dict(env, ZAVREL_AUDIO_DEVICE="file:%s:%s" % (Talking.speech, received)),
                         log_path, args)


def record_profile(app, profiles, codec, seconds):
    """With a profile folder, `perf record -g` of our call for as long again, into FOLDER/<codec>.perf.data."""
    if profiles:
        os.makedirs(profiles, exist_ok=True)
        subprocess.run(["perf", "record", "-q", "-g", "-o", os.path.join(profiles, codec + ".perf.data"),
                        "-p", str(app.process.pid), "--", "sleep", str(seconds)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def in_turn(ours_first, ours, references):
    """Ours, then the references; or the references in reverse order, then ours."""
    for step in [ours] + references if ours_first else references[::-1] + [ours]:
        step()


def baresip_call(caller, folder, name, settle):
    """The baresip caller calls the callee and lets the call settle for `settle` seconds."""
    caller.stdin.write(b"d 01002\n")
    caller.stdin.flush()
    e.wait_for(lambda: "Call established" in open(os.path.join(folder, "output.txt")).read(), 30,
               "the %s call" % name)
    time.sleep(settle)


def dial(app, screen, button):
    """Types the callee's number on the Keypad and presses the call button, once the key tones ended."""
    screen.click(e.WIDTH // 2, e.HEIGHT - 20)  # the Keypad
    for digit in "01002":
        screen.click(*KEYS[digit])
    # The key tones end before the call is measured: their device closes with them.
    e.wait_for(lambda: not e.audio_threads(app.process.pid), 30, "the key tones to end")
    screen.click(*button)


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
        in_turn(ours_first, lambda: ours(app, screen), [lambda: reference(port)])

    run_signed_in(binary, source_dir, work, rest, peers)
    return row


def run_signed_in(binary, source_dir, work, signed_in, peers, speech=None, program=None):
    """The program's walk to signed in, then signed_in(app, screen, port); the peers it started stop after.
    With `speech`, the program says it (Talking, or `program`, a subclass of it)."""
    shots = os.path.join(work, "screenshots")
    os.makedirs(shots)
    plain = e.Zavrel
    if speech:
        Talking.speech = speech
        e.Zavrel = program or Talking
    try:
        e.run(binary, source_dir, work, shots, signed_in=signed_in)
    finally:
        e.Zavrel = plain
        for p in peers:
            stop(p)


def pair(binary, source_dir, seconds, codec, ours_first, profiles):
    """One pair: {"ours": measure(...), reference name: measure(...)}."""
    work = tempfile.mkdtemp(prefix="zavrel-bench-call.")
    speech = os.path.join(work, "speech.wav")
    speech_file(speech, CODECS[codec].rate, 4 * seconds + 120)  # outlasts the pair's three calls
    peers, row = [], {}

    def ours(app, screen):
        dial(app, screen, AUDIO_CALL)
        e.wait_for(lambda: e.audio_threads(app.process.pid), 30, "the call's audio")
        time.sleep(2)  # past the call's start
        row["ours"] = measure(app.process.pid, seconds)
        record_profile(app, profiles, codec, seconds)
        app.stop()  # its call ends with it

    def reference(name, modules, as_ours, user, port):
        folder = os.path.join(work, name)
        caller = baresip(folder, user, port, speech, codec, modules, as_ours=as_ours)
        peers.append(caller)
        baresip_call(caller, folder, name, 2)
        row[name] = measure(caller.pid, seconds)
        stop(caller)
        if "speex_pp.so" in modules and "speex_pp_as_ours: noise suppression only" not in open(
                os.path.join(folder, "output.txt"), errors="replace").read():
            raise e.Failure("the %s reference ran speex_pp without speex_pp_as_ours" % name)

    def calls(app, screen, port):
        peers.append(baresip(os.path.join(work, "callee"), "01002", port, speech, codec))
        # The registrar knows two accounts: the callers share ours (a second contact when ours is up).
        in_turn(ours_first, lambda: ours(app, screen),
                [lambda n=name, m=modules, o=as_ours: reference(n, m, o, "01001", port)
                 for name, modules, as_ours in REFERENCES])

    run_signed_in(binary, source_dir, work, calls, peers, speech)
    return row


def thread_names(pid):
    names = set()
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            names.add(open("/proc/%d/task/%s/comm" % (pid, tid)).read().strip())
        except OSError:
            continue
    return names


def fakevideo_picture(folder):
    """What baresip's fakevideo source sends at the row's size, as a PNG (its snapshot module's copy of
    a sent frame, from a local video loop)."""
    os.makedirs(folder)
    with open(os.path.join(folder, "config"), "w") as f:
        f.write("sip_listen 127.0.0.1:0\nnet_interface 127.0.0.1\nmodule_path /usr/lib/baresip/modules\n"
                "module stdio.so\nmodule fakevideo.so\nmodule snapshot.so\nmodule_app menu.so\n"
                "module_app vidloop.so\nvideo_source fakevideo,nil\nvideo_display fakevideo,nil\n"
                "video_size %dx%d\nvideo_fps %d.00\n" % (VIDEO_SIZE + (VIDEO_FPS,)))
    open(os.path.join(folder, "accounts"), "w").close()
    peer = subprocess.Popen(["baresip", "-f", folder], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.STDOUT, cwd=folder, start_new_session=True)
    try:
        time.sleep(1)
        peer.stdin.write(b"/vidloop\n")
        peer.stdin.flush()
        time.sleep(2)
        peer.stdin.write(b"/snapshot\n")
        peer.stdin.flush()
        found = e.wait_for(lambda: [n for n in os.listdir(folder) if n.startswith("snapshot-send-")], 30,
                           "baresip's snapshot of fakevideo")
        time.sleep(1)  # written in full
    finally:
        stop(peer)
    return os.path.join(folder, found[0])


X_SERVERS = {}  # display: the pid of its X server, of the displays started through start_display


def start_display(start, log_path, *size, plain=e.start_display):
    """The walk's start_display, noting the X server's pid."""
    started = []

    def noting(args, **kw):
        process = start(args, **kw)
        started.append(process)
        return process

    display = plain(noting, log_path, *size)
    X_SERVERS[display] = started[0].pid
    return display


def video_pair(binary, source_dir, seconds, codec, ours_first, picture, profiles):
    """One pair of video calls: {"ours": measure(...), reference name: measure(...)}, each with the CPU of
    the X server it draws into."""
    work = tempfile.mkdtemp(prefix="zavrel-bench-video.")
    speech = os.path.join(work, "speech.wav")
    speech_file(speech, CODECS["PCMU"].rate, 4 * seconds + 120)
    peers, row = [], {}

    def ours(app, screen):
        dial(app, screen, VIDEO_CALL)
        try:
            e.wait_for(lambda: {"video-decode", "camera"} <= thread_names(app.process.pid), 60,
                       "the call's video both ways")
        except e.Failure:
            screen.save("no-video")
            raise
        time.sleep(3)  # past the call's start
        row["ours"] = measure(app.process.pid, seconds, X_SERVERS[screen.display])
        record_profile(app, profiles, codec, seconds)
        app.stop()

    def reference(name, draws, user, port):
        folder = os.path.join(work, name)
        display, server = None, None
        if draws:
            def start(args, **kw):
                p = subprocess.Popen(args, start_new_session=True, **kw)
                peers.append(p)
                return p
            display = start_display(start, os.path.join(work, name + "-xvfb.log"), *VIDEO_SIZE)
            server = X_SERVERS[display]
        caller = baresip(folder, user, port, speech, "PCMU", video=VIDEO_CODECS[codec], display=display)
        peers.append(caller)
        baresip_call(caller, folder, name, 3)
        row[name] = measure(caller.pid, seconds, server)
        stop(caller)

    def calls(app, screen, port):
        peers.append(baresip(os.path.join(work, "callee"), "01002", port, speech, "PCMU",
                             video=VIDEO_CODECS[codec]))
        in_turn(ours_first, lambda: ours(app, screen),
                [lambda n=name, d=draws: reference(n, d, "01001", port) for name, draws in VIDEO_REFERENCES])

    class WithCamera(Talking):
        def __init__(self, binary, env, log_path, args=()):
            # VP8 (off by default) turned on, as a user would in the settings: baresip has no H.264.
            settings = os.path.join(env["ZAVREL_RESOURCES"], "DefaultSetting.plist")
            with open(settings) as f:
                text = f.read()
            with open(settings, "w") as f:
                f.write(re.sub(r"(<key>MEDIA_CODEC_USE_VP8</key>\s*)<false/>", r"\1<true/>", text))
            super().__init__(binary, dict(env, ZAVREL_CAMERA="picture:" + picture), log_path, args)

    plain = e.start_display
    # The walk starts the program with the shared picture as its camera, noting its X server.
    e.start_display = start_display
    try:
        run_signed_in(binary, source_dir, work, calls, peers, speech, WithCamera)
    finally:
        e.start_display = plain
    return row


def report_video(codec, rows):
    loads = [r["ours"]["load"] for r in rows]
    for name, draws in VIDEO_REFERENCES:
        # The fair row counts the X servers' drawing on both sides.
        def cpu(side):
            return side["cpu"] + (side["server_cpu"] if draws else 0.0)
        ratios = [cpu(r["ours"]) / cpu(r[name]) for r in rows]
        print("BM_AppVideoCall/%s/%s pairs=%d ours_over_ref=%s%s ours_cpu_ms_per_s=%s ref_cpu_ms_per_s=%s "
              "ours_x_server_ms_per_s=%s ref_x_server_ms_per_s=%s ours_wakeups_per_s=%s ref_wakeups_per_s=%s "
              "ours_rss_mb=%s ref_rss_mb=%s load_1min=%.1f-%.1f"
              % (codec, name, len(rows), spread(ratios, "%.2f"), mark(ratios, VIDEO_MARK) if draws else "",
                 spread([cpu(r["ours"]) for r in rows]),
                 spread([cpu(r[name]) for r in rows]), spread([r["ours"]["server_cpu"] for r in rows]),
                 spread([r[name]["server_cpu"] for r in rows]), spread([r["ours"]["wakeups"] for r in rows], "%.0f"),
                 spread([r[name]["wakeups"] for r in rows], "%.0f"), spread([r["ours"]["rss"] for r in rows], "%.0f"),
                 spread([r[name]["rss"] for r in rows], "%.0f"), min(loads), max(loads)))
    report_threads(rows)


# The marks: our CPU over the matched reference's (the fair one, doing our work), at most (median over the
# pairs).
AUDIO_MARK, VIDEO_MARK = 1.2, 1.5


def mark(ratios, limit):
    """" (mark 1.2x: met)" or "... OVER", of the median ratio."""
    return " (mark %.1fx: %s)" % (limit, "met" if statistics.median(ratios) <= limit else "OVER")


def spread(values, form="%.1f"):
    """median (min-max) of the values."""
    return (form + " (" + form + "-" + form + ")") % (statistics.median(values), min(values), max(values))


def report(codec, rows, references=REFERENCES, row_name="BM_AppAudioCall/"):
    loads = [r["ours"]["load"] for r in rows]
    for name, *rest in references:
        matched = bool(rest) and rest[-1] is True  # the reference doing our work: the mark is against it
        form = "%.2f"
        if row_name == "BM_AppIdle/":
            # At rest both sides spend next to nothing: a ratio of two such figures says nothing.
            compared, form = "", "%.3f"
        else:
            ratios = [r["ours"]["cpu"] / r[name]["cpu"] for r in rows]
            compared = "ours_over_ref=%s%s " % (spread(ratios, "%.2f"), mark(ratios, AUDIO_MARK) if matched else "")
        print(row_name + "%s/%s pairs=%d %sours_cpu_ms_per_s=%s ref_cpu_ms_per_s=%s "
              "ours_wakeups_per_s=%s ref_wakeups_per_s=%s ours_rss_mb=%s ref_rss_mb=%s load_1min=%.1f-%.1f"
              % (codec, name, len(rows), compared, spread([r["ours"]["cpu"] for r in rows], form),
                 spread([r[name]["cpu"] for r in rows], form), spread([r["ours"]["wakeups"] for r in rows], "%.1f"),
                 spread([r[name]["wakeups"] for r in rows], "%.1f"), spread([r["ours"]["rss"] for r in rows], "%.0f"),
                 spread([r[name]["rss"] for r in rows], "%.0f"), min(loads), max(loads)))
        print("  per pair, ours/reference ms/s: " +
              " ".join((form + "/" + form) % (r["ours"]["cpu"], r[name]["cpu"]) for r in rows))
    report_threads(rows)


def report_threads(rows):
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
    if any(c not in CODECS and c not in VIDEO_CODECS and c != "idle" for c in args.codecs):
        parser.error("codecs: " + " ".join(list(CODECS) + list(VIDEO_CODECS)) + " idle")
    pairs = args.pairs or (2 if args.short else 5)
    seconds = args.seconds or (3 if args.short else 10)
    binary, source_dir = os.path.abspath(args.binary), os.path.abspath(args.source_dir)
    profiles = os.environ.get("ZAVREL_BENCH_PROFILE")
    picture = None
    for codec in args.codecs or list(CODECS) + list(VIDEO_CODECS) + ["idle"]:
        if codec in VIDEO_CODECS:
            picture = picture or fakevideo_picture(tempfile.mkdtemp(prefix="zavrel-bench-picture.") + "/baresip")
            rows = [video_pair(binary, source_dir, seconds, codec, i % 2 == 0, picture, profiles if i == 0 else None)
                    for i in range(pairs)]
            report_video(codec, rows)
            continue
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
