g++ -std=c++20 -O2 -g -I/work/main /tmp/perf/drv.cpp /work/main/build-perf/emulateur/libqv_emulateur.a -lutf8proc -o /tmp/perf/drv
