// Placeholder so the song-file library exists before its sources do.
