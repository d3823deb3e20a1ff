# Epoch reports after which the command-stream fuzz build stops `learn`, so that
# a stream asking for training that never converges still ends. Shared by the fuzz
# project and the replay test.
set(QVR_FUZZ_MAX_EPOCHS 8)
