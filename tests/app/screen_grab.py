"""Pictures of an X display read in this process through Xlib: the rgb24 bytes of its top-left width x
height, the pointer drawn over them as ffmpeg's x11grab draws it, and those bytes as a PNG file.
An ffmpeg process started for each picture cost about a CPU-second (mostly loading its libraries), and
the app tests look at their windows thousands of times; a grab here costs some milliseconds.

    grab(display, width, height)  the bytes, three a pixel, row after row
    grab_with_ffmpeg(display, width, height)  the same bytes, the old and slow way
    write_png(path, raw, width, height)
"""

import ctypes
import ctypes.util
import os
import struct
import subprocess
import zlib

_ALL_PLANES = 0xFFFFFFFF
_Z_PIXMAP = 2


class GrabError(Exception):
    pass


class _XImage(ctypes.Structure):
    # The fields of Xlib's XImage up to its masks; the functions after them are not used.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class _ErrorEvent(ctypes.Structure):
    # The head of XErrorEvent, up to the error's code.
    _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p), ("resourceid", ctypes.c_ulong),
                ("serial", ctypes.c_ulong), ("error_code", ctypes.c_ubyte)]


class _CursorImage(ctypes.Structure):
    # XFixesCursorImage: pixels are premultiplied ARGB, one in each unsigned long.
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


_libs = None
_errors = []


def _load():
    global _libs
    if _libs:
        return _libs
    names = {lib: ctypes.util.find_library(lib) for lib in ("X11", "Xfixes")}
    if not all(names.values()):
        raise GrabError("libX11 and libXfixes are needed to look at the display (scripts/install-deps)")
    x11, xfixes = ctypes.CDLL(names["X11"]), ctypes.CDLL(names["Xfixes"])
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.POINTER(_XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xfixes.XFixesQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                            ctypes.POINTER(ctypes.c_int)]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(_CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    # Xlib's own handler ends the process on a protocol error; this one keeps the error for the grab to
    # raise, so that the test reports it with its screenshots and logs.
    handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(_ErrorEvent))
    handler = handler_type(lambda display, event: _errors.append(event.contents.error_code) or 0)
    x11.XSetErrorHandler.argtypes = [handler_type]
    x11.XSetErrorHandler.restype = ctypes.c_void_p
    x11.XSetErrorHandler(handler)
    _libs = (x11, xfixes, handler)
    return _libs


def _draw_pointer(xfixes, display, image, width, height):
    """The pointer over the picture (BGRX, four bytes a pixel), blended as ffmpeg's x11grab does."""
    base, error = ctypes.c_int(), ctypes.c_int()
    if not xfixes.XFixesQueryExtension(display, ctypes.byref(base), ctypes.byref(error)):
        return
    cursor_pointer = xfixes.XFixesGetCursorImage(display)
    if not cursor_pointer:
        return
    try:
        cursor = cursor_pointer.contents
        cx, cy = cursor.x - cursor.xhot, cursor.y - cursor.yhot
        for y in range(max(cy, 0), min(cy + cursor.height, height)):
            for x in range(max(cx, 0), min(cx + cursor.width, width)):
                pixel = cursor.pixels[(y - cy) * cursor.width + (x - cx)]
                a = (pixel >> 24) & 0xFF
                if not a:
                    continue
                i = (y * width + x) * 4
                for k in range(3):
                    c = (pixel >> (8 * k)) & 0xFF
                    image[i + k] = c if a == 255 else c + (image[i + k] * (255 - a) + 127) // 255
    finally:
        _libs[0].XFree(cursor_pointer)


def grab(display, width, height):
    """The display's top-left width x height as rgb24 bytes, the pointer drawn in. A connection of its
    own each time, as each ffmpeg had: nothing is left over from one picture to the next."""
    x11, xfixes, _ = _load()
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise GrabError("cannot open the display %s" % display)
    try:
        del _errors[:]
        image_pointer = x11.XGetImage(connection, x11.XDefaultRootWindow(connection), 0, 0, width, height,
                                      _ALL_PLANES, _Z_PIXMAP)
        x11.XSync(connection, 0)
        if not image_pointer:
            raise GrabError("no picture of %s (X error %s)" % (display, _errors))
        try:
            image = image_pointer.contents
            if image.bits_per_pixel != 32 or image.byte_order != 0 or image.red_mask != 0xFF0000:
                raise GrabError("%s holds %d-bit pixels, byte order %d, red mask %#x: not BGRX" %
                                (display, image.bits_per_pixel, image.byte_order, image.red_mask))
            # Read before the image is freed: its fields live in the freed memory.
            stride = image.bytes_per_line
            rows = ctypes.string_at(image.data, stride * height)
        finally:
            x11.XFree(image_pointer.contents.data)
            x11.XFree(image_pointer)
        bgrx = bytearray(width * height * 4)
        for y in range(height):
            bgrx[y * width * 4:(y + 1) * width * 4] = rows[y * stride:][:width * 4]
        _draw_pointer(xfixes, connection, bgrx, width, height)
    finally:
        x11.XCloseDisplay(connection)
    raw = bytearray(width * height * 3)
    raw[0::3], raw[1::3], raw[2::3] = bgrx[2::4], bgrx[1::4], bgrx[0::4]
    return bytes(raw)


def grab_with_ffmpeg(display, width, height):
    """The same bytes through an ffmpeg started for the picture, as the tests grabbed before: about a
    CPU-second and a second or two of wall time each. Kept for the whiteboard test, whose steps tap as
    soon as a colour shows while the bar still glides, a pop-up still opens or a box still settles;
    that second gave them the time to come to rest."""
    raw = subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-video_size", "%dx%d" % (width, height),
                          "-i", display + "+0,0", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         env=dict(os.environ, DISPLAY=display), check=True, capture_output=True, timeout=60).stdout
    if len(raw) != width * height * 3:
        raise GrabError("a grab of %d bytes" % len(raw))
    return raw


def write_png(path, raw, width, height):
    """rgb24 bytes as an 8-bit RGB PNG file."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    stride = width * 3
    rows = b"".join(b"\0" + raw[y * stride:(y + 1) * stride] for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))
