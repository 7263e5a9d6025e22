# Every external library, found once. All come from Debian packages installed by scripts/install-deps.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(pugixml REQUIRED)
find_package(CURL REQUIRED)
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network Multimedia Svg OpenGL Test Xml WebEngineWidgets)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

# zavrel_pkg(NAME module...) makes the imported target PkgConfig::NAME.
macro(zavrel_pkg name)
  pkg_check_modules(${name} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
endmacro()

zavrel_pkg(CARES libcares)
zavrel_pkg(SRTP2 libsrtp2)
zavrel_pkg(NICE nice)
zavrel_pkg(IDN libidn)
zavrel_pkg(ZMQ libzmq)
zavrel_pkg(PORTAUDIO portaudio-2.0)
zavrel_pkg(PLIST libplist-2.0)
zavrel_pkg(SECRET libsecret-1)
zavrel_pkg(GOBJECT gobject-2.0)
zavrel_pkg(FFMPEG libavformat libavcodec libavutil libswscale)
zavrel_pkg(SWRESAMPLE libswresample)
# The product's ffmpeg (libavcodec, libavformat, libavutil, libswscale, libswresample): every library
# loaded on first use (kit/dav/src/tdav_ffmpeg_lazy.cpp, tdav_ffmpeg_util_lazy.cpp). Tests and
# benchmarks that call ffmpeg themselves link PkgConfig::FFMPEG.
add_library(zavrel::ffmpeg INTERFACE IMPORTED GLOBAL)
target_include_directories(zavrel::ffmpeg INTERFACE ${FFMPEG_INCLUDE_DIRS} ${SWRESAMPLE_INCLUDE_DIRS})
target_link_libraries(zavrel::ffmpeg INTERFACE kit_ffmpeg_lazy)
zavrel_pkg(X264 x264)
zavrel_pkg(THEORA theoraenc theoradec)
zavrel_pkg(VPX vpx)
zavrel_pkg(OPUS opus)
zavrel_pkg(SPEEX speex)
zavrel_pkg(SPEEXDSP speexdsp)
zavrel_pkg(SPANDSP spandsp)
zavrel_pkg(BCG729 libbcg729)
zavrel_pkg(ZBAR zbar)
zavrel_pkg(QRENCODE libqrencode)
zavrel_pkg(POPPLER_QT5 poppler-qt5)

# Libraries that ship no pkg-config file.
find_path(GSM_INCLUDE_DIR gsm.h PATH_SUFFIXES gsm REQUIRED)

find_library(YUV_LIBRARY yuv REQUIRED)
find_path(YUV_INCLUDE_DIR libyuv.h REQUIRED)

find_package(QXmpp QUIET)
if(NOT QXmpp_FOUND)
  zavrel_pkg(QXMPP qxmpp)
endif()

# Libraries with large dependency trees that an audio call never uses, loaded on first use like
# libavcodec (kit/base/tsk_lazy_library.h): the product links their forwarders and compiles against
# their headers. Tests and benchmarks that call them themselves link the PkgConfig:: or CURL:: target.
macro(zavrel_on_first_use name forwarders)
  add_library(zavrel::${name} INTERFACE IMPORTED GLOBAL)
  target_include_directories(zavrel::${name} INTERFACE ${ARGN})
  target_link_libraries(zavrel::${name} INTERFACE ${forwarders})
endmacro()
zavrel_on_first_use(curl platform_curl_lazy ${CURL_INCLUDE_DIRS})
zavrel_on_first_use(secret platform_secret_lazy ${SECRET_INCLUDE_DIRS})
target_link_libraries(zavrel::secret INTERFACE PkgConfig::GOBJECT)
zavrel_on_first_use(portaudio platform_portaudio_lazy ${PORTAUDIO_INCLUDE_DIRS})
zavrel_on_first_use(spandsp kit_spandsp_lazy ${SPANDSP_INCLUDE_DIRS})
zavrel_on_first_use(srtp kit_srtp_lazy ${SRTP2_INCLUDE_DIRS})
zavrel_on_first_use(ssl kit_ssl_lazy ${OPENSSL_INCLUDE_DIR})
# libcrypto's forwarders are part of the base library, which every digest and cipher user links.
zavrel_on_first_use(crypto kit_base ${OPENSSL_INCLUDE_DIR})
zavrel_on_first_use(zbar platform_zbar_lazy ${ZBAR_INCLUDE_DIRS})
zavrel_on_first_use(zmq whiteboard_zmq_lazy ${ZMQ_INCLUDE_DIRS})
# libyuv (with libjpeg) converts and scales video frames: no frame is converted before the first
# video, so it stays out of the start-up.
zavrel_on_first_use(yuv kit_yuv_lazy ${YUV_INCLUDE_DIR})
# The audio and video codecs, the echo canceller and resamplers, QR pictures and SIGBBQ's bzip2: none
# is called before the first call, picture or compressed message, and each library in the program's
# list costs the start-up its loading and relocation.
zavrel_on_first_use(opus kit_opus_lazy ${OPUS_INCLUDE_DIRS})
zavrel_on_first_use(vpx kit_vpx_lazy ${VPX_INCLUDE_DIRS})
zavrel_on_first_use(bcg729 kit_bcg729_lazy ${BCG729_INCLUDE_DIRS})
zavrel_on_first_use(speex kit_speex_lazy ${SPEEX_INCLUDE_DIRS})
zavrel_on_first_use(gsm kit_gsm_lazy ${GSM_INCLUDE_DIR})
zavrel_on_first_use(speexdsp kit_speexdsp_lazy ${SPEEXDSP_INCLUDE_DIRS})
zavrel_on_first_use(qrencode platform_qrencode_lazy ${QRENCODE_INCLUDE_DIRS})
zavrel_on_first_use(bz2 kit_bz2_lazy ${BZIP2_INCLUDE_DIRS})
