// The program's name and version, as the banner and --version show them.
#ifndef QVR_VERSION_H
#define QVR_VERSION_H

#define QVR_NAME_AND_VERSION "Quorvane - QVR 1.12"

#endif
