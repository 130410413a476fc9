# Builds the front end (frontend/dist) with npm: installs the locked packages when they are missing or
# older than the lock file, then runs the production build. Called by the build with -DFRONTEND_DIR=...
find_program(NPM npm REQUIRED)
set(installed "${FRONTEND_DIR}/node_modules/.package-lock.json")
if(NOT EXISTS "${installed}" OR "${FRONTEND_DIR}/package-lock.json" IS_NEWER_THAN "${installed}")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund WORKING_DIRECTORY "${FRONTEND_DIR}" RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "npm ci failed in ${FRONTEND_DIR}")
  endif()
endif()
execute_process(COMMAND "${NPM}" run build WORKING_DIRECTORY "${FRONTEND_DIR}" RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the front end build failed in ${FRONTEND_DIR}")
endif()
