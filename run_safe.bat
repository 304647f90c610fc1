@echo off
rem Starts QuillFern Core with the default window layout (safe mode).
set QUILLFERN_SAFE_MODE=1
start "" "%~dp0quillfern.exe" %*
