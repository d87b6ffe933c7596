# cmake -DOUT=FILE -P build_time.cmake: writes FILE, the C++ source of the time torivel-sim
# was built, in UTC. string(TIMESTAMP) takes SOURCE_DATE_EPOCH when it is set, so a
# reproducible build gives the same program. The file is left alone when its text is the same.
string(TIMESTAMP built "%Y-%m-%d %H:%M:%S UTC" UTC)
file(CONFIGURE OUTPUT "${OUT}" CONTENT "// Made by cmake/build_time.cmake.\nextern const char TORIVEL_BUILD_TIME[];\nconst char TORIVEL_BUILD_TIME[] = \"${built}\";\n")
