// error trap placeholder
