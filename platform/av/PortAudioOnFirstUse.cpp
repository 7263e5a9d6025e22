// PortAudio is loaded the first time one of its functions is called: with ALSA and JACK it is some
// 3 MiB in every process, which a call on the null or file sound device never uses
// (kit/base/tsk_lazy_library.h).
#include <portaudio.h>

#include "kit/base/tsk_lazy_library.h"

// The name the library has at run time, with its interface number 2, so the unversioned link of a
// development package is not needed.
#define PA_LIBRARY "libportaudio.so.2"

// Each entry gives the library, return type, function, parameter list and the same parameters
// again as the arguments to pass on. Types must agree with portaudio.h and the order of the
// arguments with the parameters. The list covers the functions PortAudioDevice.cpp calls; a
// further one needs its own entry to be loaded the same way. Pa_GetErrorText matters beyond its
// text: acquirePortAudio() calls it first to get the library loaded before Pa_Initialize.
TSK_LAZY(PA_LIBRARY, PaError, Pa_Initialize, (void), ())
TSK_LAZY(PA_LIBRARY, PaError, Pa_Terminate, (void), ())
TSK_LAZY(PA_LIBRARY, const char*, Pa_GetErrorText, (PaError errorCode), (errorCode))
TSK_LAZY(PA_LIBRARY, PaDeviceIndex, Pa_GetDeviceCount, (void), ())
TSK_LAZY(PA_LIBRARY, PaDeviceIndex, Pa_GetDefaultInputDevice, (void), ())
TSK_LAZY(PA_LIBRARY, PaDeviceIndex, Pa_GetDefaultOutputDevice, (void), ())
TSK_LAZY(PA_LIBRARY, const PaDeviceInfo*, Pa_GetDeviceInfo, (PaDeviceIndex device), (device))
TSK_LAZY(PA_LIBRARY, PaError, Pa_IsFormatSupported,
         (const PaStreamParameters* inputParameters, const PaStreamParameters* outputParameters,
          double sampleRate),
         (inputParameters, outputParameters, sampleRate))
TSK_LAZY(PA_LIBRARY, PaError, Pa_OpenStream,
         (PaStream * *stream, const PaStreamParameters* inputParameters,
          const PaStreamParameters* outputParameters, double sampleRate, unsigned long framesPerBuffer,
          PaStreamFlags streamFlags, PaStreamCallback* streamCallback, void* userData),
         (stream, inputParameters, outputParameters, sampleRate, framesPerBuffer, streamFlags, streamCallback,
          userData))
TSK_LAZY(PA_LIBRARY, PaError, Pa_SetStreamFinishedCallback,
         (PaStream * stream, PaStreamFinishedCallback* streamFinishedCallback),
         (stream, streamFinishedCallback))
TSK_LAZY(PA_LIBRARY, PaError, Pa_StartStream, (PaStream * stream), (stream))
TSK_LAZY(PA_LIBRARY, PaError, Pa_StopStream, (PaStream * stream), (stream))
TSK_LAZY(PA_LIBRARY, PaError, Pa_CloseStream, (PaStream * stream), (stream))
TSK_LAZY(PA_LIBRARY, PaError, Pa_IsStreamStopped, (PaStream * stream), (stream))
TSK_LAZY(PA_LIBRARY, PaError, Pa_IsStreamActive, (PaStream * stream), (stream))
