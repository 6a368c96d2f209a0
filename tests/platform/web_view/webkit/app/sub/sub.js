document.title = "sub index, relative script ran";
