# Fails when FILE is larger than MAX bytes (cmake -DFILE=... -DMAX=... -P).
file(SIZE "${FILE}" size)
if(size GREATER MAX)
  message(FATAL_ERROR "${FILE} is ${size} bytes, over its budget of ${MAX}")
endif()
